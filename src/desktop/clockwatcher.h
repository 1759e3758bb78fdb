#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QSocketNotifier;

namespace kelvarin {

// Says whether the wall clock moved away from the monotonic clock between two
// readings: set by hand or by NTP, or a suspend (the monotonic clock stands
// still while the machine sleeps).
class ClockJumpDetector
{
public:
    static constexpr qint64 kToleranceMs = 2000;

    // Returns true when, since the previous call, the wall clock advanced by
    // more than kToleranceMs more or less than the monotonic clock.
    bool jumped(qint64 wallMs, qint64 monotonicMs);

private:
    bool m_started = false;
    qint64 m_offsetMs = 0;
};

// Everything that makes "now" differ from what the minute timer expects: the
// wall clock set (a timerfd cancelled on set, so no polling), a resume from
// suspend (logind's PrepareForSleep(false) on the system bus) and a change of
// the system time zone. Each source is optional: without a system bus or
// without /etc/localtime the others still work.
class ClockWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ClockWatcher(QObject *parent = nullptr);
    ~ClockWatcher() override;

    // Starts listening. Returns false when logind could not be reached.
    bool start(const QString &localtimePath = QStringLiteral("/etc/localtime"));

    // A check for callers that run anyway (the minute tick): true, and
    // clockChanged emitted, when the wall clock jumped since the last check.
    bool checkForJump();

Q_SIGNALS:
    void resumed();
    void clockChanged();
    void timeZoneChanged();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    void armWallClockTimer();
    void readWallClockTimer();
    void watchLocaltime();
    void localtimeTouched();

    int m_timerFd = -1;
    QSocketNotifier *m_timerNotifier = nullptr;
    QFileSystemWatcher *m_zoneWatcher = nullptr;
    QString m_localtimePath;
    QByteArray m_zoneId;
    ClockJumpDetector m_detector;
    QElapsedTimer m_monotonic;
};

} // namespace kelvarin
