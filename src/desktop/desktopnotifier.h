#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QQueue>
#include <QSet>
#include <QObject>
#include <QString>

namespace kelvarin {

// The alert as a freedesktop notification (org.freedesktop.Notifications),
// for desktops without an always-on-top window or a tray. One notification per
// reminder, replaced at each tick rather than stacked, withdrawn when the
// reminder is dealt with. Without a notification server nothing happens.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                             QObject *parent = nullptr);

    // True when a notification server owns its name on the bus.
    bool serverAvailable() const;

    // Posts or replaces the notification of reminder `id`: summary "Kelvarin",
    // body the date and the note's first line.
    void show(int id, const QString &dateText, const QString &note);
    void withdraw(int id);
    void withdrawAll();
    // Posts or replaces the one notification that stands for the due
    // reminders not posted one by one: "Altri N promemoria scaduti", with
    // "Apri" only; withdrawn by withdraw(MoreId).
    void showMore(int count);
    static constexpr int MoreId = 0; // no reminder has ID 0

    // The body's text: the date, then the note's first non-empty line, cut.
    static QString bodyText(const QString &dateText, const QString &note);

Q_SIGNALS:
    void tickRequested(int id);
    void putOffRequested(int id);
    void openRequested(int id);
    // The "Altri N promemoria" notification was opened.
    void openAllRequested();

private Q_SLOTS:
    void actionInvoked(uint notification, const QString &action);
    void notificationClosed(uint notification, uint reason);
    void notified(uint notification);
    void notifyFailed();

private:
    int reminderOf(uint notification) const;
    void notify(int id, const QString &body, const QStringList &actions);

    QDBusConnection m_bus;
    QHash<int, uint> m_notificationOf; // reminder ID -> notification ID
    // Replies come back in the order of the calls.
    QQueue<int> m_pendingReminder;
    QSet<int> m_withdrawnWhilePending;
};

} // namespace kelvarin
