#include "alerts/alertrules.h"

#include <QCoreApplication>
#include <QSet>

namespace kelvarin {

bool AlertRules::noNewReminders(const RowSet &due, const QList<qint64> &shownIds)
{
    return noNewReminders(due, QSet<qint64>(shownIds.cbegin(), shownIds.cend()));
}

bool AlertRules::noNewReminders(const RowSet &due, const QSet<qint64> &shownIds)
{
    // A hashed look-up per row: a tick may hold thousands of due rows.
    if (shownIds.isEmpty())
        return false;
    for (const Reminder &r : due.rows())
        if (!shownIds.contains(r.id))
            return false;
    return true;
}

bool AlertRules::seenBefore(const RowSet &due, qint64 id)
{
    const Reminder *r = due.find(id);
    return r && r->visto;
}

bool AlertRules::announces(bool somethingNew, bool windowVisible, bool noNew)
{
    return somethingNew && (!windowVisible || !noNew);
}

int AlertRules::rowToShow(const RowSet &due, bool wasVisible, int shownCount,
                          std::optional<qint64> shownId, bool noNew)
{
    if (due.isEmpty())
        return 0;
    if (wasVisible && shownCount > 0 && noNew && shownId) {
        for (int i = 0; i < due.count(); ++i)
            if (due.at(i).id == *shownId)
                return i + 1;
    }
    return 1;
}

QString AlertRules::recordLabel(int recNo, int count)
{
    return QCoreApplication::translate("AlertWindow", "Record %1 di %2")
        .arg(qMax(recNo, 0))
        .arg(qMax(count, 0));
}

AlertControls AlertControls::compute(int recNo, int count, Peers peers)
{
    AlertControls c;
    c.navFirst = recNo > 1;
    c.navLast = recNo >= 1 && recNo < count;
    c.tick = recNo >= 1 && recNo <= count;
    c.editor = peers.editor;
    c.calendar = peers.calendar;
    c.options = peers.options;
    c.about = peers.about;
    return c;
}

} // namespace kelvarin
