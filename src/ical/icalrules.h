#pragma once

#include "rules/datetime.h"
#include "rules/recurrencekind.h"

#include <QString>
#include <optional>

struct icalrecurrencetype;

namespace kelvarin {

// How a recurrence kind is written as an iCalendar RRULE, and back.

struct RuleForKind
{
    QString rrule; // empty for the one-off kind
    // False where the rule can only come close: the working-day kinds know
    // the holidays, an RRULE does not; an end-of-month reminder stored before
    // its month's last day would gain that day.
    bool exact = true;
};

// stored: the reminder's date; initialDay: its GgIniziale (the stored day
// when empty). The working-day kinds use Monday to Friday, or Saturday too
// when Saturday is not a holiday.
RuleForKind ruleForKind(const RecurrenceKind &kind, DateTime stored,
                        std::optional<int> initialDay, bool saturdayIsHoliday);

struct KindForRule
{
    const RecurrenceKind *kind = nullptr; // nullptr: no kind expresses the rule
    std::optional<int> initialDay;        // for the kinds that keep one
    bool exact = true;
    QString reason; // why no kind fits, or what was approximated (Italian)
};

// start: the event's first occurrence in local time.
KindForRule kindForRule(const icalrecurrencetype &rule, DateTime start);

} // namespace kelvarin
