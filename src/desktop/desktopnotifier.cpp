/*
 * Shows reminders through the desktop's notification server and turns the user's answers into
 * signals. The server picks its own notification number and returns it later, so an ID waits in a
 * queue until its reply arrives and then moves to the hash from reminder to notification. Button
 * presses and closings arrive with the server's number and are looked up backwards in that hash. A
 * reminder withdrawn before its reply is remembered and closed once the number is known.
 */
#include "desktop/desktopnotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
constexpr qsizetype kBodyLineLength = 120;

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

// Without a bus no signal is connected, and notify returns early as well.
DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(kService, kPath, kInterface, u"ActionInvoked"_s, this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, u"NotificationClosed"_s, this,
                  SLOT(notificationClosed(uint, uint)));
}

bool DesktopNotifier::serverAvailable() const
{
    return m_bus.isConnected() && m_bus.interface()
        && m_bus.interface()->isServiceRegistered(kService).value();
}

QString DesktopNotifier::bodyText(const QString &dateText, const QString &note)
{
    // When all lines are blank, the loop ends with line empty and the body is the date alone.
    QString line;
    for (const QString &l : note.split(u'\n')) {
        line = l.trimmed();
        if (!line.isEmpty())
            break;
    }
    // A line of 130 characters keeps 119 and gains the ellipsis, 120 in all. The cut comes before
    // the escaping, so it cannot split an entity such as &amp;.
    if (line.size() > kBodyLineLength)
        line = line.left(kBodyLineLength - 1) + u'…';
    // Servers may read the body as markup: a note's "<" or "&" stay text.
    line = line.toHtmlEscaped();
    return line.isEmpty() ? dateText : dateText + u'\n' + line;
}

void DesktopNotifier::show(int id, const QString &dateText, const QString &note)
{
    // The list alternates key and label. "default" is the key for a click on the notification
    // itself. actionInvoked compares these same keys, so both places must change together.
    notify(id, bodyText(dateText, note),
           {u"default"_s, u"Apri"_s, u"spunta"_s, u"Spunta"_s, u"rimanda"_s,
            u"Rimanda 10 minuti"_s, u"apri"_s, u"Apri"_s});
}

void DesktopNotifier::showMore(int count)
{
    notify(MoreId, u"Altri %1 promemoria scaduti"_s.arg(count),
           {u"default"_s, u"Apri"_s, u"apri"_s, u"Apri"_s});
}

void DesktopNotifier::notify(int id, const QString &body, const QStringList &actions)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage message = call(u"Notify"_s);
    QVariantMap hints;
    hints.insert(u"desktop-entry"_s, u"kelvarin"_s);
    hints.insert(u"urgency"_s, QVariant::fromValue(uchar(2))); // critical: stays until answered
    hints.insert(u"category"_s, u"x-kelvarin.reminder"_s);
    // The second argument is the notification to replace; 0, for a reminder without one, asks for
    // a new one. The final 0 is the timeout: never expire.
    message << u"Kelvarin"_s << m_notificationOf.value(id, 0u) << u"kelvarin"_s << u"Kelvarin"_s
            << body << actions << hints << 0;
    // Asynchronous: a slow server never holds the minute tick.
    m_bus.callWithCallback(message, this, SLOT(notified(uint)), SLOT(notifyFailed()));
    // Replies carry no reminder ID, so this queue is what pairs them. notified and notifyFailed
    // must each take one entry per reply, or later replies would go to the wrong reminder.
    m_pendingReminder.enqueue(id);
}

void DesktopNotifier::notified(uint notification)
{
    if (m_pendingReminder.isEmpty())
        return;
    const int id = m_pendingReminder.dequeue();
    // Withdrawn while the call was under way: its number is known only now, so it is closed at
    // once and not recorded.
    if (m_withdrawnWhilePending.remove(id)) {
        QDBusMessage close = call(u"CloseNotification"_s);
        close << notification;
        m_bus.call(close, QDBus::NoBlock);
        return;
    }
    m_notificationOf.insert(id, notification);
}

void DesktopNotifier::notifyFailed()
{
    // The alert window still shows the reminder: nothing else to do.
    if (!m_pendingReminder.isEmpty())
        m_withdrawnWhilePending.remove(m_pendingReminder.dequeue());
}

// Both parts can apply to one reminder: while a replacement is under way, the old number is closed
// here and the new one when its reply comes.
void DesktopNotifier::withdraw(int id)
{
    if (m_pendingReminder.contains(id))
        m_withdrawnWhilePending.insert(id);
    const auto it = m_notificationOf.find(id);
    if (it == m_notificationOf.end())
        return;
    QDBusMessage close = call(u"CloseNotification"_s);
    // The number is read before the erase, which invalidates the iterator.
    close << it.value();
    m_notificationOf.erase(it);
    m_bus.call(close, QDBus::NoBlock);
}

void DesktopNotifier::withdrawAll()
{
    // withdraw erases from the hash, so the loop runs over a copy of the keys.
    const QList<int> ids = m_notificationOf.keys();
    for (int id : ids)
        withdraw(id);
}

// Searches the hash by value, which is fine for the few notifications on screen. Not found is -1
// and not 0, because 0 is MoreId.
int DesktopNotifier::reminderOf(uint notification) const
{
    for (auto it = m_notificationOf.cbegin(); it != m_notificationOf.cend(); ++it)
        if (it.value() == notification)
            return it.key();
    return -1;
}

void DesktopNotifier::actionInvoked(uint notification, const QString &action)
{
    const int id = reminderOf(notification);
    // The server's signals reach all listening programs, so unknown numbers are normal here.
    if (id < 0)
        return; // another program's notification
    // The collective notification stands for no single reminder, so its ID must not reach the
    // signals below.
    if (id == MoreId) {
        if (action == u"apri" || action == u"default")
            Q_EMIT openAllRequested();
        return;
    }
    if (action == u"spunta")
        Q_EMIT tickRequested(id);
    else if (action == u"rimanda")
        Q_EMIT putOffRequested(id);
    else if (action == u"apri" || action == u"default")
        Q_EMIT openRequested(id);
}

// Forgetting the number makes the next show post a new notification. After a withdraw the entry is
// already gone, and the signal has no effect.
void DesktopNotifier::notificationClosed(uint notification, uint)
{
    const int id = reminderOf(notification);
    if (id >= 0)
        m_notificationOf.remove(id);
}

} // namespace kelvarin
