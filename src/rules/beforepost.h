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

} // namespace kelvarin
