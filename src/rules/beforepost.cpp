/*
 * Prepares a reminder's fields for saving and parses typed notice days. Only applyBeforePost
 * changes its argument; the other functions just return a result.
 */
#include "rules/beforepost.h"

#include "rules/recurrencekind.h"

namespace kelvarin {

std::optional<int> initialDayFor(QStringView kindText, DateTime date)
{
    const RecurrenceKind *kind = LookupKind(kindText);
    if (!kind || !kind->keepsInitialDay)
        return std::nullopt;
    return date.day();
}

DateTime cutToMinute(DateTime t)
{
    return t.replaceTime(t.hour(), t.minute(), 0, 0);
}

void applyBeforePost(Reminder &r)
{
    r.data = cutToMinute(r.data);
    r.ggIniziale = initialDayFor(r.tipo, r.data);
}

std::optional<int> noticeDaysFromText(QStringView text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int n = text.toInt(&ok);
    // toInt skips surrounding spaces, so the size comparison is what rejects " 5"; -1 and 256 fail
    // the range.
    if (!ok || n < 0 || n > kMaxNoticeDays || text.trimmed().size() != text.size())
        return std::nullopt;
    return n;
}

} // namespace kelvarin
