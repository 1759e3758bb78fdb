#pragma once

#include "rules/datetime.h"

#include <QtGlobal>

namespace kelvarin {

// The key of the order "latest time of day first": a smaller rank comes first
// (a later time of day, to the millisecond; negative serials carry the time
// as a positive fraction).
quint32 timeOfDayRank(DateTime data);

} // namespace kelvarin
