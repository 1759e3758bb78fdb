#include "shell/instancelock.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvarin {

namespace {

QString executableOf(qint64 pid)
{
    const QString link =
        pid > 0 ? QStringLiteral("/proc/%1/exe").arg(pid) : QStringLiteral("/proc/self/exe");
    QString target = QFile::symLinkTarget(link);
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return QFileInfo(target).fileName();
}

enum class TakeOver
{
    Taken,
    Held,
    Failed
};

// Removes a lock file nobody holds. The holder of a live lock keeps an
// exclusive flock on it (QLockFile does), which is what tells a live lock
// from a stale one whatever the file says.
TakeOver removeStale(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT ? TakeOver::Taken : TakeOver::Failed;
    if (!S_ISREG(st.st_mode)) // a folder or a FIFO there is not ours to remove
        return TakeOver::Failed;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return TakeOver::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return TakeOver::Held;
    }
    // Locked by us now, or on a file system without locks: the content was
    // already found stale.
    const bool removed = ::unlink(name.constData()) == 0 || errno == ENOENT;
    ::close(fd);
    return removed ? TakeOver::Taken : TakeOver::Failed;
}

} // namespace

InstanceLock::InstanceLock(const QString &path) : m_path(path), m_lock(path)
{
    // Staleness is decided below, never by the file's age.
    m_lock.setStaleLockTime(0);
}

bool InstanceLock::holderRunsHere() const
{
    if (m_holderPid <= 0 || m_holderPid == qint64(::getpid()))
        return false; // none named, or ours from an earlier life under the same pid
    if (!m_holderHost.isEmpty() && m_holderHost != QSysInfo::machineHostName())
        return false;
    if (::kill(pid_t(m_holderPid), 0) != 0 && errno != EPERM)
        return false;
    // A reused pid belongs to some other program.
    return executableOf(m_holderPid) == executableOf(0);
}

InstanceLock::Result InstanceLock::acquire()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (m_lock.tryLock(0))
            return Result::Acquired;
        if (m_lock.error() != QLockFile::LockFailedError)
            return Result::Unavailable;
        QString app;
        if (!m_lock.getLockInfo(&m_holderPid, &m_holderHost, &app)) {
            m_holderPid = 0;
            m_holderHost.clear();
        }
        if (holderRunsHere())
            return Result::HeldElsewhere;
        switch (removeStale(m_path)) {
        case TakeOver::Taken:
            continue;
        case TakeOver::Held:
            return Result::HeldElsewhere;
        case TakeOver::Failed:
            return Result::Unavailable;
        }
    }
    return Result::Unavailable;
}

QString InstanceLock::heldMessage() const
{
    if (m_holderPid > 0)
        return QStringLiteral("Kelvarin è già in esecuzione (processo %1 su %2) e usa la "
                              "cartella dei dati. Questa copia verrà chiusa.")
            .arg(m_holderPid)
            .arg(m_holderHost.isEmpty() ? QSysInfo::machineHostName() : m_holderHost);
    return QStringLiteral("Kelvarin è già in esecuzione e usa la cartella dei dati "
                          "(%1 è in uso). Questa copia verrà chiusa.")
        .arg(m_path);
}

} // namespace kelvarin
