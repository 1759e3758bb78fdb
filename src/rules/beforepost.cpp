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

} // namespace kelvarin
