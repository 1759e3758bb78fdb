/*
 * Turns a StoreResult into the Italian text a user reads. message() takes the fixed sentence that
 * storeErrorText() picks for the error code and, when there is a detail, adds it on a second line
 * after engineDetailInItalian() has looked for a known engine phrase in it. No state is kept, and
 * sentences and phrases alike pass through QCoreApplication::translate() in the context
 * "kelvarin::StoreError", so an installed translator can replace them.
 */
#include "store/storeerror.h"

#include <QCoreApplication>
#include <QStringBuilder>

using namespace Qt::StringLiterals;

namespace kelvarin {

QString storeErrorText(StoreError error)
{
    const char *text = nullptr;
    // There is no default label, so a compiler that checks enum switches can warn when a new
    // StoreError has no case here; text would stay null for it.
    switch (error) {
    case StoreError::None:
        // Success leaves before translate() and gives an empty string.
        return {};
    case StoreError::DataFolderNotCreated:
        text = "Non posso creare la directory! Il programma non può proseguire e verrà chiuso";
        break;
    case StoreError::TemplateMissing:
        text = "Manca il database modello Zol.mdb nella cartella del programma.";
        break;
    case StoreError::TemplateUnreadable:
        text = "Il database modello Zol.mdb nella cartella del programma non è leggibile.";
        break;
    case StoreError::DatabaseMissing:
        text = "Il database Zol.mdb non esiste.";
        break;
    case StoreError::ForeignDatabase:
        text = "Il file Zol.mdb non è un database di Kelvarin oppure è danneggiato: "
               "non è stato aperto né modificato.";
        break;
    case StoreError::CannotCreate:
        text = "Non posso creare il database Zol.mdb.";
        break;
    case StoreError::CannotOpen:
        text = "Non posso aprire il database Zol.mdb.";
        break;
    case StoreError::NotOpen:
        text = "Il database non è aperto.";
        break;
    case StoreError::StatementFailed:
        text = "Errore del database.";
        break;
    case StoreError::BackupFailed:
        text = "Il backup del database non è riuscito.";
        break;
    case StoreError::CompactFailed:
        text = "La compattazione del database non è riuscita; il database è rimasto com'era.";
        break;
    case StoreError::Busy:
        // Said at start and while working alike.
        text = "Il database Zol.mdb è in uso da un altro programma. Chiudere quel programma "
               "e riprovare.";
        break;
    }
    return QCoreApplication::translate("kelvarin::StoreError", text);
}

QString engineDetailInItalian(const QString &detail)
{
    // SQLite's own texts (sqlite3_errstr) and the Qt driver's that come with
    // them; the first one found says what happened.
    struct Words
    {
        const char *engine;
        const char *italian;
    };
    // The order decides when a detail holds several phrases: "disk I/O error Unable to fetch row"
    // is reported as a disk error, because the driver's general phrases stand near the end.
    static constexpr Words kWords[] = {
        {"readonly database", "il database è in sola lettura"},
        {"database or disk is full", "disco pieno"},
        {"unable to open database file",
         "il file del database non si può aprire (o la sua cartella non si può scrivere)"},
        {"disk I/O error", "errore di lettura o scrittura sul disco"},
        {"database is locked", "il database è bloccato da un altro programma"},
        {"database table is locked", "il database è bloccato da un altro programma"},
        {"file is not a database", "il file non è un database"},
        {"database disk image is malformed", "il database è danneggiato"},
        {"access permission denied", "permesso negato"},
        {"authorization denied", "permesso negato"},
        {"out of memory", "memoria esaurita"},
        {"no such table", "manca una tabella del database"},
        {"no such column", "manca una colonna del database"},
        {"constraint failed", "un vincolo del database non è rispettato"},
        {"interrupted", "operazione interrotta"},
        {"SQL logic error", "errore interno del database"},
        {"Unable to fetch row", "errore nella lettura del database"},
        {"Unable to execute statement", "errore nell'esecuzione di un comando del database"},
        {"Error opening database", "il database non si può aprire"},
        {"Unable to begin transaction", "il database non ha accettato la modifica"},
        {"Unable to commit transaction", "la modifica del database non è stata salvata"},
    };
    for (const Words &w : kWords) {
        // The engine's words are kept in parentheses. For example "database is locked" becomes "il
        // database è bloccato da un altro programma (database is locked)". Only the engine column
        // may be read as Latin-1, being plain ASCII; the Italian has accents and is decoded by
        // translate().
        if (detail.contains(QLatin1StringView(w.engine), Qt::CaseInsensitive))
            return QCoreApplication::translate("kelvarin::StoreError", w.italian) % u" ("_s %
                   detail.trimmed() % u')';
    }
    // No known phrase, as with a file system message: the detail goes back untouched, not even
    // trimmed.
    return detail;
}

QString StoreResult::message() const
{
    const QString text = storeErrorText(error);
    // Without a detail the message stays one line, with no line break at its end.
    if (detail.isEmpty())
        return text;
    return text % u'\n' % engineDetailInItalian(detail);
}

} // namespace kelvarin
