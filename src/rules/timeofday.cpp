/*
 * Turns the fraction of a date serial into milliseconds and subtracts them from a day's length:
 * 0.75 gives 21,600,000.
 */
#include "rules/timeofday.h"

#include <algorithm>
#include <cmath>

namespace kelvarin {

quint32 timeOfDayRank(DateTime data)
{
    constexpr quint64 kDayMs = 86'400'000;
    const double serial = data.serial();
    const auto ms = quint64(std::min<double>(
        double(kDayMs), std::llround(std::abs(serial - std::trunc(serial)) * double(kDayMs))));
    return quint32(kDayMs - ms);
}

} // namespace kelvarin
