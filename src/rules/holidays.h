#pragma once

#include "rules/datetime.h"

#include <QString>

namespace kelvarin {

// Easter Sunday at midnight by the published Easter Dating Method of the
// Astronomical Society of South Australia. Method 1: Julian calendar date;
// 2: Julian Easter as a Gregorian date; any other value: Gregorian Easter.
DateTime EasterDay(int year, int method = 3);

// True for a named Italian public holiday, a Sunday, or a Saturday when
// saturdayIsHoliday. names (when given) receives the holiday names of the day
// joined by " - ", or the empty text. Only the date part of x matters.
// Called once per day in the recurrence loops: without names it allocates
// nothing and computes Easter only for days in March and April.
bool IsHoliday(DateTime x, bool saturdayIsHoliday, QString *names = nullptr);

// Moves x day by day in direction (+1 forward, -1 backward) until it is a
// working day; the time of day is kept.
DateTime ShiftToWorkingDay(DateTime x, int direction, bool saturdayIsHoliday);

} // namespace kelvarin
