#include "update/packageinstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvarin {

namespace {
// The real file behind a path; the path itself when it leads nowhere.
QString realPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}
} // namespace

bool installedByPackage(const QString &programFile, const QString &dpkgInfoFolder)
{
    if (programFile.isEmpty())
        return false;
    const QString program = realPath(programFile);
    const QString name = QFileInfo(program).fileName();
    // Only our own package's list ("kelvarin.list", or "kelvarin:amd64.list"
    // for a multi-arch one): reading every package's list would cost a start.
    const QDir info(dpkgInfoFolder);
    const QStringList lists =
        info.entryList({QStringLiteral("kelvarin.list"), QStringLiteral("kelvarin:*.list")},
                       QDir::Files | QDir::Readable);
    for (const QString &list : lists) {
        QFile file(info.filePath(list));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            // A listed link (or a listed path through a linked folder, such as
            // /lib on a merged /usr) counts when it leads to the program.
            if (line == program ||
                (QFileInfo(line).fileName() == name && realPath(line) == program))
                return true;
        }
    }
    return false;
}

QString packagedUpdateText(const QString &version, const QString &downloadPage)
{
    const QString number = version.mid(8);
    const QString where = downloadPage.isEmpty()
                              ? QStringLiteral("dal sito di Kelvarin")
                              : QStringLiteral("da ") + downloadPage;
    return QStringLiteral("È disponibile la versione %1. Kelvarin è installato dal pacchetto del "
                          "sistema: aggiornalo con il gestore dei pacchetti o scarica il nuovo "
                          "pacchetto %2.")
        .arg(number, where);
}

} // namespace kelvarin
