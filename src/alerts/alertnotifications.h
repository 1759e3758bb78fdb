#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace kelvarin {

class AlertCycle;
class Clock;
class DesktopNotifier;
class ReminderStore;

// Mirrors the alert window's due list as desktop notifications: the first
// due reminders (MostPosted, the list's order) posted one each, the rest as
// one "Altri N promemoria scaduti"; each replaced at each tick, withdrawn
// once it is ticked, put off or no longer due, however that happened. The
// notification's buttons run the window's own tick and put-off.
class AlertNotifications : public QObject
{
    Q_OBJECT

public:
    AlertNotifications(AlertCycle &cycle, DesktopNotifier &notifier, ReminderStore &store,
                       const Clock &clock, QObject *parent = nullptr);

    // Off: every notification posted is withdrawn and none is posted.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    QSet<qint64> posted() const { return m_posted; }
    // How many due reminders the "Altri N" notification stands for (0: none posted).
    int postedMore() const { return m_more; }

    // A desktop piled with a notification per reminder helps no one after a
    // holiday, and a server may drop the excess anyway.
    static constexpr int MostPosted = 10;

Q_SIGNALS:
    // A notification's "Spunta" or "Rimanda" failed; the text says why.
    void actionFailed(const QString &message);

private:
    void post();
    void withdraw(qint64 id);
    void withdrawStale();
    void tickRequested(int id);
    void putOffRequested(int id);

    AlertCycle &m_cycle;
    DesktopNotifier &m_notifier;
    ReminderStore &m_store;
    const Clock &m_clock;
    bool m_enabled = true;
    QSet<qint64> m_posted;
    int m_more = 0;
};

} // namespace kelvarin
