/*
 * Reads the system's local date and time afresh at each call.
 */
#include "app/systemclock.h"

#include <QDateTime>

namespace kelvarin {

DateTime SystemClock::now() const
{
    return DateTime::fromQDateTime(QDateTime::currentDateTime());
}

} // namespace kelvarin
