/*
 * Computes when a put-off reminder comes due again, working from now cut to its whole minute.
 */
#include "rules/putoff.h"

namespace kelvarin {

DateTime putOffUntil(PutOffChoice choice, DateTime now, QTime at)
{
    const DateTime minute = now.replaceTime(now.hour(), now.minute(), 0, 0);
    switch (choice) {
    case PutOffChoice::TenMinutes:
        return DateTime::fromQDateTime(minute.toQDateTime().addSecs(10 * 60));
    case PutOffChoice::OneHour:
        return DateTime::fromQDateTime(minute.toQDateTime().addSecs(60 * 60));
    case PutOffChoice::TomorrowSameTime:
        return minute.addDays(1);
    case PutOffChoice::AtTime: {
        const DateTime today = now.replaceTime(at.hour(), at.minute(), 0, 0);
        // At 09:20:30, 09:20 is not later than 09:20 and so gives tomorrow, while 09:21 is still
        // today.
        return today > minute ? today : today.addDays(1);
    }
    }
    return minute;
}

} // namespace kelvarin
