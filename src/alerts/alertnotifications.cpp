#include "alerts/alertnotifications.h"

#include "alerts/alertcycle.h"
#include "desktop/desktopnotifier.h"
#include "rules/clock.h"
#include "rules/displayformat.h"
#include "store/reminderstore.h"

namespace kelvarin {

AlertNotifications::AlertNotifications(AlertCycle &cycle, DesktopNotifier &notifier,
                                       ReminderStore &store, const Clock &clock, QObject *parent)
    : QObject(parent), m_cycle(cycle), m_notifier(notifier), m_store(store), m_clock(clock)
{
    connect(&m_cycle, &AlertCycle::dueListShown, this, &AlertNotifications::post);
    connect(&m_cycle, &AlertCycle::reminderDealtWith, this, &AlertNotifications::withdraw);
    connect(&m_cycle, &AlertCycle::dueStateChanged, this, &AlertNotifications::withdrawStale);
    connect(&m_notifier, &DesktopNotifier::tickRequested, this,
            &AlertNotifications::tickRequested);
    connect(&m_notifier, &DesktopNotifier::putOffRequested, this,
            &AlertNotifications::putOffRequested);
    connect(&m_notifier, &DesktopNotifier::openRequested, this,
            [this](int id) { m_cycle.showReminder(id); });
}

void AlertNotifications::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    if (!on) {
        m_notifier.withdrawAll();
        m_posted.clear();
    }
}

void AlertNotifications::post()
{
    if (!m_enabled)
        return;
    // The due list holds no notes: they are taken as the store reads them.
    QSet<qint64> shown;
    const bool read = m_store.visitDue(m_clock.now(), [&](const ReminderRowView &r) {
        m_notifier.show(int(r.id), formatDateTime(r.data),
                        r.noteIsNull ? QString() : QString::fromUtf8(r.note));
        shown.insert(r.id);
    });
    if (!read)
        return; // unreadable: a notification too many beats one lost
    // Left the list some other way (the editor, another program).
    for (qint64 id : m_posted - shown)
        m_notifier.withdraw(int(id));
    m_posted = shown;
}

void AlertNotifications::withdraw(qint64 id)
{
    if (m_posted.remove(id))
        m_notifier.withdraw(int(id));
}

void AlertNotifications::withdrawStale()
{
    // Only the few posted reminders are read, one by one by ID.
    const DateTime now = m_clock.now();
    const QSet<qint64> posted = m_posted;
    for (qint64 id : posted) {
        const std::optional<Reminder> r = m_store.reminder(id);
        if (!m_store.lastError().ok())
            return; // unreadable: a notification too many beats one lost
        if (!r || !r->isDueAt(now))
            withdraw(id);
    }
}

void AlertNotifications::tickRequested(int id)
{
    const TickResult result = m_cycle.tickReminder(id);
    if (!result.ok())
        Q_EMIT actionFailed(result.error);
}

void AlertNotifications::putOffRequested(int id)
{
    const TickResult result = m_cycle.putOff(id, PutOffChoice::TenMinutes);
    if (!result.ok())
        Q_EMIT actionFailed(result.error);
}

} // namespace kelvarin
