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
    connect(&m_notifier, &DesktopNotifier::openAllRequested, this,
            [this] { m_cycle.showDueList(); });
}

void AlertNotifications::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    if (!on) {
        m_notifier.withdrawAll();
        m_posted.clear();
        m_more = 0;
    }
}

void AlertNotifications::post()
{
    if (!m_enabled)
        return;
    // The due list holds no notes: the few posted are read by ID.
    const DueList &due = m_cycle.dueList();
    const int posted = qMin(due.count(), MostPosted);
    QSet<qint64> shown;
    for (int i = 0; i < posted; ++i) {
        const qint64 id = due.at(i).id;
        const std::optional<Reminder> r = m_store.reminder(id);
        if (!m_store.lastError().ok())
            return; // unreadable: a notification too many beats one lost
        if (!r)
            continue; // gone meanwhile: the next tick's list is without it
        m_notifier.show(int(id), formatDateTime(r->data), r->note);
        shown.insert(id);
    }
    // Left the list some other way (the editor, another program).
    for (qint64 id : m_posted - shown)
        m_notifier.withdraw(int(id));
    m_posted = shown;
    const int more = due.count() - posted;
    if (more > 0)
        m_notifier.showMore(more);
    else if (m_more > 0)
        m_notifier.withdraw(DesktopNotifier::MoreId);
    m_more = more;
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
