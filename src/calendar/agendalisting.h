#pragma once

#include "rules/datetime.h"
#include "rules/reminder.h"

#include <QList>
#include <QString>
#include <optional>

namespace kelvarin {

// The reminders of one day, split as the day agenda shows them, in the order
// of the rows given (latest time of day first).
struct AgendaListing
{
    QList<Reminder> stored;    // their current date is the day
    QList<Reminder> projected; // a later repetition falls on the day
    // The row the listing stopped at: its kind keeps an initial day and it has
    // none, so whether it falls on the day cannot be told.
    std::optional<Reminder> unplaceable;

    bool isEmpty() const { return stored.isEmpty() && projected.isEmpty(); }
};

AgendaListing listDay(const QList<Reminder> &rows, DateTime day, bool saturdayIsHoliday);

// Names a reminder whose kind needs an initial day it does not have, and what
// to do about it.
QString missingInitialDayMessage(const Reminder &r);

} // namespace kelvarin
