/*
 * Works out whether an alert tick brings anything new, and from that whether to announce it and
 * which row to show. ShownIds holds the earlier rows; DueMarks::add() checks against it row by
 * row, noNewReminders() over a whole list.
 */
#include "alerts/alertrules.h"

#include <QCoreApplication>
#include <algorithm>

namespace kelvarin {

ShownIds::ShownIds(QList<qint64> ids) : m_ids(std::move(ids))
{
    // contains() does a binary search, which would miss IDs in an unsorted list.
    std::sort(m_ids.begin(), m_ids.end());
}

bool ShownIds::contains(qint64 id) const
{
    return std::binary_search(m_ids.cbegin(), m_ids.cend(), id);
}

void DueMarks::add(qint64 id, bool visto)
{
    ++m_count;
    // Once one unseen ID clears the flag it stays false, and later rows skip the search.
    if (m_allShown && !m_shown.contains(id))
        m_allShown = false;
    if (m_watched && *m_watched == id)
        m_watchedSeen = visto;
}

bool AlertRules::noNewReminders(const DueList &due, const ShownIds &shown)
{
    if (shown.isEmpty())
        return false;
    for (const DueRow &r : due.rows())
        if (!shown.contains(r.id))
            return false;
    return true;
}

bool AlertRules::announces(bool somethingNew, bool windowVisible, bool noNew)
{
    return somethingNew && (!windowVisible || !noNew);
}

int AlertRules::rowToShow(const DueList &due, bool wasVisible, int shownCount,
                          std::optional<qint64> shownId, bool noNew)
{
    if (due.isEmpty())
        return 0;
    // With rows 4, 9, 12 and shownId 9 this gives 2; an ID no longer listed falls through to row
    // 1.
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
    // Row 0 of 3 enables neither direction nor the tick.
    c.navLast = recNo >= 1 && recNo < count;
    c.tick = recNo >= 1 && recNo <= count;
    c.editor = peers.editor;
    c.calendar = peers.calendar;
    c.options = peers.options;
    c.about = peers.about;
    return c;
}

} // namespace kelvarin
