#pragma once

#include "sync/davclient.h"
#include "sync/syncengine.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace kelvarin {

class Clock;

// The calendar to sync with: calendarText (a path on the server or an
// address), else the server's calendar named "Kelvarin". Empty, with the
// Italian reason in *error, when there is none.
QUrl findCalendar(DavClient &client, const QUrl &server, const QString &calendarText,
                  QString *error);

// Where and how to sync, as the options hold it (the password in clear).
struct SyncConfig
{
    QString server; // empty: sync is off
    QString user;
    QString password;
    QString calendar;
    int minutes = 15; // 0: no timed sync
    bool saturdayIsHoliday = true;

    bool operator==(const SyncConfig &) const = default;
};

// The program's sync: SyncEngine run on a thread of its own (its own store
// connection and network access), so the minute tick and the windows never
// wait on the network. One sync at a time; at start, a few seconds after a
// local change, every N minutes, at resume and on demand. A failure is told
// once and retried with a growing pause; a sync that would delete more than
// half of a side waits for the user's confirmation. Between syncs only
// timers are armed.
class SyncService : public QObject
{
    Q_OBJECT

public:
    struct Timings
    {
        int debounceMs = 5'000;        // after a local change
        int firstRetryMs = 60'000;     // after the first failure, doubled each time
        int maxRetryMs = 30 * 60'000;  // the longest pause between retries
        int requestTimeoutMs = 60'000; // a server silent this long has failed
    };

    SyncService(QString dataFolder, const Clock &clock, QObject *parent = nullptr);
    ~SyncService() override;

    void setTimings(const Timings &timings) { m_timings = timings; }
    // A new server, calendar or password is used from the next sync; a
    // failure or a question about the old one is dropped. An empty server
    // stops every timer and says nothing.
    void setConfig(const SyncConfig &config);
    const SyncConfig &config() const { return m_config; }
    bool isConfigured() const { return !m_config.server.isEmpty(); }

    bool isRunning() const { return m_running; }
    // "Sincronizzato alle 10:42: 3 ricevuti, 1 inviato", or the last error.
    QString lastResult() const { return m_lastResult; }
    // The mass deletion waiting for the user's yes; empty when none.
    QString pendingQuestion() const { return m_question; }
    // The pause before the next retry (0: not failing).
    int retryMs() const { return m_failures > 0 ? m_retryTimer.interval() : 0; }

    // The calendars of the server config names, and a new one named
    // "Kelvarin", asked on the sync thread; told by calendarsFound and
    // calendarMade (error empty on success).
    void findCalendars(const SyncConfig &config);
    void createCalendar(const SyncConfig &config);

    // Counts as a local change: the program's own writes to the database.
    // Cheap and callable many times in a row (one sync follows).
    void noteLocalChange();

public Q_SLOTS:
    void start();
    void resumed();
    void syncNow();
    // "Sincronizza ora" after the user agreed to the deletions asked about.
    void syncConfirmed();

Q_SIGNALS:
    void syncStarted();
    void syncFinished(const kelvarin::SyncResult &result);
    void lastResultChanged(const QString &text);
    // For the message line: a failure (told once until it changes) or a
    // question; empty when the trouble is over.
    void messageChanged(const QString &text);
    // The kept versions of a conflict, named once.
    void conflictsKept(const QString &text);
    void confirmationNeeded(const QString &question);
    void calendarsFound(const QList<kelvarin::DavCalendar> &calendars, const QString &error);
    void calendarMade(const kelvarin::DavCalendar &calendar, const QString &error);
    // This side's reminders changed: open lists should read them again.
    void remoteChangesReceived();

private:
    enum class Trigger { Automatic, User, Confirmed };
    void request(Trigger trigger);
    void launch(bool allowMassDeletion);
    // Runs work on the sync thread and hands its result to deliver here.
    template <typename Work, typename Deliver> void onSyncThread(Work work, Deliver deliver);
    void finish(const SyncResult &result);
    void finishStale();
    void setMessage(const QString &text);
    void armPeriodic();

    QString m_dataFolder;
    const Clock &m_clock;
    Timings m_timings;
    SyncConfig m_config;
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    QTimer m_debounce;
    QTimer m_periodic;
    QTimer m_retryTimer;
    bool m_started = false;
    bool m_running = false;
    bool m_byUser = false;       // the sync under way was asked for by the user
    bool m_again = false;        // a request came during a sync
    bool m_againAllowed = false; // ...and it was the user's confirmation
    bool m_againByUser = false;
    bool m_changePosted = false;
    int m_failures = 0;
    int m_generation = 0; // a result of an older configuration is not used
    QString m_message;
    QString m_question;
    QString m_lastResult;
};

} // namespace kelvarin
