#include "shell/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace kelvarin {

namespace {
// Real uid of a live process from its status file; -1 when it cannot be read
// or the process is a zombie (it has ended, only its exit status waits).
long processUid(const QString &pidDir)
{
    QFile status(pidDir + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("State:") && line.mid(6).trimmed().startsWith('Z'))
            return -1;
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> parts = line.mid(4).simplified().split(' ');
            bool ok = false;
            const long uid = parts.value(0).toLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

QString executableName(const QString &pidDir)
{
    QString target = QFile::symLinkTarget(pidDir + QStringLiteral("/exe"));
    if (!target.isEmpty()) {
        // A binary replaced while running reads as "name (deleted)".
        const QString deleted = QStringLiteral(" (deleted)");
        if (target.endsWith(deleted))
            target.chop(deleted.size());
        return QFileInfo(target).fileName();
    }
    QFile comm(pidDir + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}
} // namespace

bool otherInstanceRunning(const QString &name, const QString &procRoot)
{
    const long myUid = static_cast<long>(getuid());
    QDir proc(procRoot);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    int count = 0;
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString dir = proc.filePath(entry);
        if (processUid(dir) != myUid)
            continue;
        if (executableName(dir) == name)
            ++count;
    }
    return count > 1;
}

} // namespace kelvarin
