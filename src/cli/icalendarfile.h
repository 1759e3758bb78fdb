#pragma once

#include "rules/datetime.h"
#include "rules/reminder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace kelvarin {

// iCalendar files (RFC 5545) through libical: the export of the not-done
// reminders and the reading of a file for an import.

struct ExportedCalendar
{
    QByteArray text;
    int events = 0;
    QStringList approximations; // one line per reminder whose RRULE only comes close
};

// One VEVENT per row, DTSTART in local time with the local VTIMEZONE, the
// note as SUMMARY (its first line) and DESCRIPTION, a VALARM for the advance
// notice, the RRULE of the kind and the kind itself in X-KELVARIN-TIPO, so
// that an import gives the same reminder back. Rows without a UID must have
// been given one. now stamps the file (DTSTAMP).
ExportedCalendar exportCalendar(const QList<std::pair<Reminder, QString>> &rows,
                                bool saturdayIsHoliday, DateTime now);

struct ImportedItem
{
    int line = 0; // of its BEGIN line
    Reminder reminder;
    QString uid;
    QStringList approximations;
    bool ruleLost = false; // an RRULE no kind expresses: imported as a one-off, rule in the note
};

struct ImportProblem
{
    int line = 0;
    QString text;
};

struct ParsedCalendar
{
    // Set when the file as a whole cannot be read: nothing is imported.
    QString fileError;
    int fileErrorLine = 0;
    QList<ImportedItem> items;
    QList<ImportProblem> refused; // bad items: nothing of them is written
    QList<ImportProblem> skipped; // items that are not reminders (a completed to-do, ...)
};

// Files above this size are refused before they are read.
inline constexpr qint64 kMaxCalendarBytes = 10 * 1024 * 1024;

ParsedCalendar parseCalendar(const QByteArray &bytes);

} // namespace kelvarin
