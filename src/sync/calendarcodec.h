#pragma once

#include "rules/datetime.h"
#include "rules/reminder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace kelvarin {

// How one reminder travels to a CalDAV server as a calendar object, and back.
// The iCalendar code (and libical) lives in the network module with the
// client, so the program loads it at its first sync, not at its start.
struct CalendarCodec
{
    // A ticked one-off travels as its event with STATUS:CANCELLED: no client
    // shows it as still to come, and another Kelvarin marks it done (an
    // import of a file skips such events; here they mean "done").
    QByteArray (*write)(const Reminder &r, const QString &uid, bool saturdayIsHoliday,
                        DateTime now);
    // The object's first reminder and its UID; nullopt when it holds none.
    std::optional<Reminder> (*read)(QByteArray data, bool saturdayIsHoliday, QString *uid);
    // A whole calendar of (reminder, UID) pairs, handed to write in pieces;
    // false when write refused one.
    bool (*writeCalendar)(const QList<std::pair<Reminder, QString>> &items, bool saturdayIsHoliday,
                          DateTime now, const std::function<bool(const QByteArray &)> &write);
};

// The codec linked into this binary (the network module, kelvarinctl, tests).
const CalendarCodec &linkedCalendarCodec();

} // namespace kelvarin
