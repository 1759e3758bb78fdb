/*
 * Turns a failed store operation into the text the command line prints. commandLineMessage() words
 * a missing data folder and a busy database itself and leaves the other errors to
 * StoreResult::message(). Except for the folder's, the detail goes through italianDetail() first,
 * which looks for known English texts in a fixed table.
 */
#include "cli/clierrors.h"

#include <QDir>
#include <QStringBuilder>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

struct Wording
{
    const char *english;
    const char16_t *italian;
};

// The engine's (SQLite) and the C library's texts most likely here.
constexpr Wording kWordings[] = {
    {"database or disk is full", u"disco pieno"},
    {"No space left on device", u"disco pieno"},
    {"Disk quota exceeded", u"quota del disco esaurita"},
    {"File too large", u"file troppo grande per il sistema"},
    {"Permission denied", u"permesso negato"},
    {"Operation not permitted", u"operazione non permessa"},
    {"Read-only file system", u"file system in sola lettura"},
    {"attempt to write a readonly database", u"database in sola lettura"},
    {"disk I/O error", u"errore di lettura o scrittura sul disco"},
    {"Input/output error", u"errore di lettura o scrittura sul disco"},
    {"database is locked", u"database bloccato da un altro programma"},
    {"unable to open database file", u"non si può aprire il file del database"},
    {"No such file or directory", u"file o cartella inesistente"},
    {"Is a directory", u"è una cartella"},
    {"database disk image is malformed", u"database danneggiato"},
    {"file is not a database", u"il file non è un database"},
};

} // namespace

QString italianDetail(const QString &detail)
{
    // The first entry found anywhere in the detail wins, in either letter case, so the order
    // matters if one English text contains another. "database is locked (5)" becomes "database
    // bloccato da un altro programma (database is locked (5))".
    for (const Wording &w : kWordings) {
        const QString english = QString::fromLatin1(w.english);
        if (detail.contains(english, Qt::CaseInsensitive))
            return QString::fromUtf16(w.italian) % u" ("_s % detail.trimmed() % u')';
    }
    // An empty detail matches no entry and comes back empty.
    return detail;
}

QString commandLineMessage(const StoreResult &result)
{
    switch (result.error) {
    case StoreError::DataFolderNotCreated:
        // The program's text speaks of closing its windows.
        return u"non posso creare la cartella dei dati "_s % result.detail;
    case StoreError::Busy: {
        // A command is simply run again.
        const QString text =
            u"Il database è occupato da un altro programma: riprova fra qualche istante."_s;
        const QString detail = engineDetailInItalian(italianDetail(result.detail));
        return detail.isEmpty() ? text : text % u'\n' % detail;
    }
    default:
        // The copy keeps the error code, so message() still chooses its own wording and only the
        // detail differs.
        return StoreResult{result.error, italianDetail(result.detail)}.message();
    }
}

} // namespace kelvarin
