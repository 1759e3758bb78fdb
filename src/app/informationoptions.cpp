/*
 * Scans the command line for the help and version options and fills in the text to print, leaving
 * the printing and the exit to the caller.
 */
#include "app/informationoptions.h"
#include "update/updaterules.h"

#include <QByteArray>
#include <QString>

#include <cstring>

namespace kelvarin {

namespace {

constexpr const char *kHelp =
    "Uso: kelvarin [OPZIONE]\n"
    "Promemoria con avvisi nell'area di notifica. Senza opzioni avvia il programma\n"
    "(oppure mostra la finestra della copia già in esecuzione).\n"
    "\n"
    "Opzioni:\n"
    "  -h, --help       mostra questo aiuto ed esce\n"
    "  -v, --version    mostra la versione ed esce\n"
    "\n"
    "Dal terminale, senza finestre: kelvarinctl --help.\n"
    "Manuale: man kelvarin\n";

bool is(const char *arg, const char *shortName, const char *longName)
{
    return std::strcmp(arg, shortName) == 0 || std::strcmp(arg, longName) == 0;
}

} // namespace

std::optional<int> answerInformationOption(int argc, const char *const *argv, QByteArray &out)
{
    // Starts after the program's name. The first match wins, so "-v --help" prints the version.
    for (int i = 1; i < argc; ++i) {
        if (is(argv[i], "-h", "--help")) {
            out = kHelp;
            return 0;
        }
        if (is(argv[i], "-v", "--version")) {
            // The About box's "Version a.b.c", as packagers and scripts expect it.
            QString version = ownVersionText();
            // "Version 1.2.3" is left as "1.2.3" and printed as "Kelvarin 1.2.3".
            version.remove(QStringLiteral("Version "));
            out = "Kelvarin " + version.toUtf8() + '\n';
            return 0;
        }
    }
    // Other arguments, such as "/updated", are no error here: out stays untouched and the program
    // starts.
    return std::nullopt;
}

} // namespace kelvarin
