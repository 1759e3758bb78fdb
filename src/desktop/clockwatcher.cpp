/*
 * Turns changes of the system's time into signals from three independent sources: a cancellable
 * kernel timer, the resume signal of logind and a watch on the zone file. A caller can also ask
 * for a check through checkForJump. The sources that see a clock change or a resume share one
 * detector and take a new baseline when they report, so that the next check does not report the
 * same change again.
 */
#include "desktop/clockwatcher.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimeZone>

#include <cerrno>
#include <climits>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kelvarin {

// Compares the offset between the two clocks with that of the previous call. If the wall clock
// gains 65000 ms while the monotonic one gains 60000, the drift is 5000 and counts as a jump;
// exactly 2000 does not. The offset is replaced on each call, so a jump is reported once and slow
// drift does not add up. The first call has nothing to compare with and returns false.
bool ClockJumpDetector::jumped(qint64 wallMs, qint64 monotonicMs)
{
    const qint64 offset = wallMs - monotonicMs;
    const bool first = !m_started;
    const qint64 drift = offset - m_offsetMs;
    m_started = true;
    m_offsetMs = offset;
    return !first && (drift > kToleranceMs || drift < -kToleranceMs);
}

ClockWatcher::ClockWatcher(QObject *parent) : QObject(parent)
{
    // The first reading sets the baseline, so the first checkForJump already has something to
    // compare with.
    m_monotonic.start();
    m_detector.jumped(QDateTime::currentMSecsSinceEpoch(), m_monotonic.elapsed());
}

ClockWatcher::~ClockWatcher()
{
    if (m_timerFd >= 0)
        ::close(m_timerFd);
}

bool ClockWatcher::start(const QString &localtimePath)
{
    // watchLocaltime reads this path, so it must be set first.
    m_localtimePath = localtimePath;
    armWallClockTimer();
    watchLocaltime();
    QDBusConnection system = QDBusConnection::systemBus();
    return system.isConnected()
        && system.connect(
        u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
        u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, this,
        SLOT(prepareForSleep(bool)));
}

bool ClockWatcher::checkForJump()
{
    if (!m_detector.jumped(QDateTime::currentMSecsSinceEpoch(), m_monotonic.elapsed()))
        return false;
    Q_EMIT clockChanged();
    return true;
}

// logind sends true before the sleep, which is ignored, and false after it.
void ClockWatcher::prepareForSleep(bool sleeping)
{
    if (sleeping)
        return;
    // The sleep itself is no clock change: start measuring afresh.
    m_detector.jumped(QDateTime::currentMSecsSinceEpoch(), m_monotonic.elapsed());
    Q_EMIT resumed();
}

// A timer on the wall clock set far in the future with TFD_TIMER_CANCEL_ON_SET
// never fires, but its read fails with ECANCELED as soon as anyone sets the
// clock: the kernel tells us, nothing polls.
void ClockWatcher::armWallClockTimer()
{
    // The descriptor and its notifier are made once; later calls just set the timer again. If it
    // cannot be created, checkForJump still finds jumps.
    if (m_timerFd < 0) {
        m_timerFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_timerFd < 0)
            return;
        m_timerNotifier = new QSocketNotifier(m_timerFd, QSocketNotifier::Read, this);
        connect(m_timerNotifier, &QSocketNotifier::activated, this,
                &ClockWatcher::readWallClockTimer);
    }
    // The cancel flag takes effect only together with an absolute time on the realtime clock.
    itimerspec farFuture{};
    farFuture.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    ::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farFuture, nullptr);
}

void ClockWatcher::readWallClockTimer()
{
    quint64 expirations = 0;
    const ssize_t n = ::read(m_timerFd, &expirations, sizeof expirations);
    // Other results, such as EAGAIN on this non-blocking descriptor, are no clock change.
    if (n < 0 && errno == ECANCELED) {
        armWallClockTimer();
        m_detector.jumped(QDateTime::currentMSecsSinceEpoch(), m_monotonic.elapsed());
        Q_EMIT clockChanged();
    }
}

// Called at the start and after each change: the watcher drops a file that is removed or replaced,
// so the path has to be added again. The folder watch and the starting zone are set up on the
// first call only.
void ClockWatcher::watchLocaltime()
{
    if (!m_zoneWatcher) {
        m_zoneWatcher = new QFileSystemWatcher(this);
        connect(m_zoneWatcher, &QFileSystemWatcher::fileChanged, this,
                &ClockWatcher::localtimeTouched);
        // The zone is changed by replacing the link: watch the folder too so
        // the new link is seen.
        connect(m_zoneWatcher, &QFileSystemWatcher::directoryChanged, this,
                &ClockWatcher::localtimeTouched);
        m_zoneId = QTimeZone::systemTimeZoneId();
        m_zoneWatcher->addPath(QFileInfo(m_localtimePath).absolutePath());
    }
    if (QFileInfo::exists(m_localtimePath) && !m_zoneWatcher->files().contains(m_localtimePath))
        m_zoneWatcher->addPath(m_localtimePath);
}

void ClockWatcher::localtimeTouched()
{
    // The folder watch also fires for unrelated files, and one replacement can fire more than
    // once. Comparing zone names lets just a real change through.
    watchLocaltime();
    ::tzset();
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zone == m_zoneId)
        return;
    m_zoneId = zone;
    Q_EMIT timeZoneChanged();
}

} // namespace kelvarin
