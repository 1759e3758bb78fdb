#pragma once

#include "rules/clock.h"
#include "rules/datetime.h"
#include "rules/recurrencekind.h"

#include <functional>
#include <optional>

namespace kelvarin {

enum class NextOccurrenceError
{
    None,
    NotRecurring,      // the one-off kind has no next occurrence
    MissingInitialDay, // a kind that returns to its initial day, but GgIniziale is empty
    OutOfRange,        // the steps ran past 31 December 9999
    InvalidDate,       // the start date is not a number or lies before 1 January 100
};

struct NextOccurrenceResult
{
    std::optional<DateTime> date; // empty exactly when error is set
    NextOccurrenceError error = NextOccurrenceError::None;

    bool ok() const { return date.has_value(); }
};

// The first occurrence, in whole steps of the kind from d, whose alert moment
// (the date less advanceDays days) lies after now. Working-day shifts happen at
// each step, so the due test sees the shifted date; the return to initialDay
// happens once, after the last step. The time of day never changes. now is
// called afresh for every test, as the clock may move while the loop runs.
NextOccurrenceResult NextOccurrence(DateTime d, const RecurrenceKind &kind, int advanceDays,
                                    std::optional<int> initialDay,
                                    const std::function<DateTime()> &now,
                                    bool saturdayIsHoliday);

inline NextOccurrenceResult NextOccurrence(DateTime d, const RecurrenceKind &kind, int advanceDays,
                                           std::optional<int> initialDay, const Clock &clock,
                                           bool saturdayIsHoliday)
{
    return NextOccurrence(d, kind, advanceDays, initialDay, [&clock] { return clock.now(); },
                          saturdayIsHoliday);
}

} // namespace kelvarin
