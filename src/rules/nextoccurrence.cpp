#include "rules/nextoccurrence.h"

#include "rules/holidays.h"

namespace kelvarin {

namespace {
// Serial of 1 January 10000: no date of ours may reach it.
constexpr double kPastLastDay = 2'958'466.0;
// Serials of 1 January 100, the first day of the stored date range, lie in
// (-657435, -657434]: a negative serial's fraction is a time after its day.
// Stepping from further back (a corrupt -1e300) would take hours, or for ever
// where one day no longer changes a number that large.
constexpr double kBeforeFirstDay = -657'435.0;
} // namespace

NextOccurrenceResult NextOccurrence(DateTime d, const RecurrenceKind &kind, int advanceDays,
                                    std::optional<int> initialDay,
                                    const std::function<DateTime()> &now,
                                    bool saturdayIsHoliday)
{
    // A zero step would never leave the loop.
    if (kind.isOneOff())
        return {std::nullopt, NextOccurrenceError::NotRecurring};
    // Checked before stepping: nothing has been written yet, so the outcome
    // for the caller is the same as failing after the loop.
    if (kind.keepsInitialDay && !initialDay)
        return {std::nullopt, NextOccurrenceError::MissingInitialDay};
    // Written so that NaN fails it too.
    if (!(d.serial() > kBeforeFirstDay && d.serial() < kPastLastDay))
        return {std::nullopt, NextOccurrenceError::InvalidDate};

    DateTime q = d;
    // Same comparison as the due rule (Data - ggant <= now).
    while (q.serial() - advanceDays <= now().serial()) {
        if (kind.stepDays > 0) {
            q = q.addDays(kind.stepDays);
            if (kind.workingDayShift == WorkingDayShift::Forward)
                q = ShiftToWorkingDay(q, +1, saturdayIsHoliday);
        } else {
            q = q.addMonths(kind.stepMonths);
            if (kind.endOfMonth) {
                const QDate qd = q.date();
                q = q.replaceDate(qd.year(), qd.month(), qd.daysInMonth());
                if (kind.workingDayShift == WorkingDayShift::Backward)
                    q = ShiftToWorkingDay(q, -1, saturdayIsHoliday);
            }
        }
        // A corrupt advance notice or clock must not walk past the calendar.
        if (q.serial() >= kPastLastDay)
            return {std::nullopt, NextOccurrenceError::OutOfRange};
    }

    if (kind.keepsInitialDay) {
        const QDate qd = q.date();
        if (isValidDate(qd.year(), qd.month(), *initialDay))
            q = q.replaceDate(qd.year(), qd.month(), *initialDay);
    }
    return {q, NextOccurrenceError::None};
}

} // namespace kelvarin
