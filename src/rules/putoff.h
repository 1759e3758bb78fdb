#pragma once

#include "rules/datetime.h"

#include <QTime>

namespace kelvarin {

// How far "Rimanda" puts a due reminder off.
enum class PutOffChoice {
    TenMinutes,
    OneHour,
    TomorrowSameTime, // tomorrow at the hour and minute of now
    AtTime,           // the next time the clock reads `at`: today, or tomorrow when past
};

// When a reminder put off at `now` comes due again. Whole minutes: the ticks
// fall at second 1 of each minute, so "10 minuti" at 09:20:30 comes back at
// 09:30, not a minute later.
DateTime putOffUntil(PutOffChoice choice, DateTime now, QTime at = {});

} // namespace kelvarin
