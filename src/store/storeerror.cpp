#include "store/storeerror.h"

#include <QCoreApplication>

namespace kelvarin {

QString storeErrorText(StoreError error)
{
    const char *text = nullptr;
    switch (error) {
    case StoreError::None:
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
    case StoreError::DatabaseBusy:
        text = "Il database Zol.mdb è in uso da un altro programma. Chiudere quel programma "
               "e avviare di nuovo Kelvarin.";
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
        text = "Il database è occupato da un altro programma: riprova fra qualche istante.";
        break;
    }
    return QCoreApplication::translate("kelvarin::StoreError", text);
}

QString StoreResult::message() const
{
    const QString text = storeErrorText(error);
    if (detail.isEmpty())
        return text;
    return text % u'\n' % detail;
}

} // namespace kelvarin
