/*
 * Turns errno values into Italian phrases through one switch, with the C library's text for codes
 * it does not list. The phrases start in lower case and have no full stop, so they fit inside a
 * longer message.
 */
#include "rules/systemerror.h"

#include <cerrno>
#include <cstring>

namespace kelvarin {

QString systemErrorText(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("permesso negato");
    case EROFS:
        return QStringLiteral("il disco è in sola lettura");
    case ENOSPC:
        return QStringLiteral("disco pieno");
    case EDQUOT:
        return QStringLiteral("spazio su disco concesso all'utente esaurito");
    case ENOENT:
        return QStringLiteral("file o cartella inesistente");
    case ENOTDIR:
        return QStringLiteral("un elemento del percorso non è una cartella");
    case EISDIR:
        return QStringLiteral("è una cartella");
    case EEXIST:
        return QStringLiteral("il file esiste già");
    case EIO:
        return QStringLiteral("errore di lettura o scrittura sul disco");
    case EFBIG:
        return QStringLiteral("file troppo grande per il sistema");
    case ENAMETOOLONG:
        return QStringLiteral("nome del file troppo lungo");
    case EXDEV:
        return QStringLiteral("i due percorsi sono su dischi diversi");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("troppi file aperti");
    case ENOMEM:
        return QStringLiteral("memoria esaurita");
    default:
        // strerror() answers in the encoding of the locale, hence fromLocal8Bit(), which also
        // copies the text out of a buffer that a later call may reuse.
        return QStringLiteral("errore di sistema (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

QString lastSystemErrorText()
{
    // Later library calls may overwrite errno, so this has to run before any cleanup.
    return systemErrorText(errno);
}

} // namespace kelvarin
