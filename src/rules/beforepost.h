#pragma once

#include "rules/datetime.h"
#include "rules/reminder.h"

#include <QStringView>
#include <optional>

namespace kelvarin {

// What every save of a reminder does first, whoever saves it (the editor, the
// command line, an import): the initial day for the kinds that return to it,
// and the time cut to the whole minute.

// The day of month of date for the eleven kinds that keep their initial day;
// empty for every other kind (their end-of-month and working-day variants too)
// and for a text that names no kind.
std::optional<int> initialDayFor(QStringView kindText, DateTime date);

// Seconds and milliseconds set to zero; the date and the minute stay.
DateTime cutToMinute(DateTime t);

// Both rules applied to r: Data cut to the minute, then GgIniziale from it.
void applyBeforePost(Reminder &r);

// The most days of advance notice a reminder takes (ggant is 0..this).
constexpr int kMaxNoticeDays = 255;

// The notice as typed: empty is 0 (the table's default), else a whole number
// 0..kMaxNoticeDays without spaces around it; nullopt for anything else.
std::optional<int> noticeDaysFromText(QStringView text);

} // namespace kelvarin
