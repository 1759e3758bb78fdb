#include "shell/singleinstance.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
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

// The file name of a process's executable, from its exe link (in the
// folder at fd) or else its comm file. A binary replaced while running
// reads as "name (deleted)".
QByteArray executableName(int procFd, const char *pid)
{
    char target[PATH_MAX];
    const ssize_t n = readlinkat(procFd, QByteArray(QByteArray(pid) + "/exe").constData(), target,
                                 sizeof target);
    if (n > 0 && size_t(n) < sizeof target) {
        QByteArray path(target, n);
        const QByteArray deleted(" (deleted)");
        if (path.endsWith(deleted))
            path.chop(deleted.size());
        return path.mid(path.lastIndexOf('/') + 1);
    }
    const int fd =
        openat(procFd, QByteArray(QByteArray(pid) + "/comm").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char comm[64];
    const ssize_t read = ::read(fd, comm, sizeof comm);
    ::close(fd);
    return read > 0 ? QByteArray(comm, read).trimmed() : QByteArray();
}

bool isPid(const char *name)
{
    if (!*name)
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}
} // namespace

bool otherInstanceRunning(const QString &name, const QString &procRoot)
{
    // Straight on the system: a desktop runs hundreds of processes, and this
    // runs before the program's window at every start.
    const long myUid = static_cast<long>(getuid());
    DIR *proc = opendir(QFile::encodeName(procRoot).constData());
    if (!proc)
        return false;
    const int procFd = dirfd(proc);
    const QByteArray wanted = QFile::encodeName(name);
    int count = 0;
    while (const dirent *entry = readdir(proc)) {
        if (!isPid(entry->d_name))
            continue;
        // A process's folder belongs to its user: others' are passed over
        // without reading their files (the status below decides).
        struct stat folder;
        if (fstatat(procFd, entry->d_name, &folder, 0) != 0 || long(folder.st_uid) != myUid)
            continue;
        if (executableName(procFd, entry->d_name) != wanted)
            continue;
        if (processUid(procRoot + u'/' + QString::fromLatin1(entry->d_name)) == myUid)
            ++count;
    }
    closedir(proc);
    return count > 1;
}

} // namespace kelvarin
