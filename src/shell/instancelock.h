#pragma once

#include <QLockFile>
#include <QString>

namespace kelvarin {

// The lock file held in the data folder for the process's life. A lock left
// by a process that no longer runs on this machine (a crash, a copy synced
// from another computer, an empty or damaged file) is taken over; only a
// lock that a running process still holds makes a second start give way.
class InstanceLock
{
public:
    enum class Result
    {
        Acquired,      // ours until the object goes
        HeldElsewhere, // a running process holds it: give way
        Unavailable    // cannot be made (a read-only folder): run without it
    };

    explicit InstanceLock(const QString &path);

    Result acquire();

    // After HeldElsewhere: the holder as far as the file names it (pid 0 and
    // an empty host when it does not), and the Italian message for the user.
    qint64 holderPid() const { return m_holderPid; }
    QString holderHost() const { return m_holderHost; }
    QString heldMessage() const;

private:
    bool holderRunsHere() const;

    QString m_path;
    QLockFile m_lock;
    qint64 m_holderPid = 0;
    QString m_holderHost;
};

} // namespace kelvarin
