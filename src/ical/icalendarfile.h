#pragma once

#include "rules/datetime.h"
#include "rules/reminder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace kelvarin {

// iCalendar files (RFC 5545): the export of the not-done reminders and the
// reading of a file for an import. Both go one reminder at a time, so a
// file of any size a user may have takes bounded memory.

// Writes one VEVENT per reminder, DTSTART in local time with the local
// VTIMEZONE (only the rules from the first reminder's date on), the note as
// SUMMARY (its first line) and DESCRIPTION, a VALARM for the advance notice,
// the RRULE of the kind and the kind itself in X-KELVARIN-TIPO, so that an
// import gives the same reminder back. Rows without a UID must have been
// given one. now stamps the file (DTSTAMP). write receives
// the text in pieces and returns false when it could not take them.
class CalendarWriter
{
public:
    // first: the earliest date to be written (the time zone's rules start
    // there); without it, the first reminder's.
    CalendarWriter(bool saturdayIsHoliday, DateTime now, std::optional<DateTime> first,
                   std::function<bool(const QByteArray &)> write);
    bool add(const Reminder &r, const QString &uid);
    // Writes the end of the calendar and the rest of the text.
    bool finish();

    int events() const { return m_events; }
    // One line per reminder whose RRULE only comes close.
    const QStringList &approximations() const { return m_approximations; }

private:
    bool begin(DateTime first);
    bool flush();

    bool m_saturdayIsHoliday;
    std::optional<DateTime> m_first;
    DateTime m_now;
    QByteArray m_stamp;
    std::function<bool(const QByteArray &)> m_write;
    QByteArray m_buffer;
    QByteArray m_zoneId; // empty: floating times
    bool m_begun = false;
    int m_events = 0;
    QStringList m_approximations;
};

struct ImportedItem
{
    int line = 0; // of its BEGIN line
    Reminder reminder;
    QString uid;
    QStringList approximations;
    QString moved; // a working-day kind moved to its rule's day, said in Italian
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
    // Bad items, nothing of them written, and items that are not reminders (a
    // completed to-do, ...): the first kMaxListedProblems of each, and the counts.
    QList<ImportProblem> refused;
    QList<ImportProblem> skipped;
    int refusedCount = 0;
    int skippedCount = 0;
    bool stopped = false; // the caller's function asked to stop
};

inline constexpr int kMaxListedProblems = 1000;

// Files above this size are refused before they are read.
inline constexpr qint64 kMaxCalendarBytes = qint64(500) * 1024 * 1024;

// No file may keep the import longer than this: a base plus a few seconds
// per megabyte.
qint64 importTimeBudgetMs(qint64 fileBytes);

// Reads the file in two passes. The first checks all of it (encoding, broken
// lines outside items, the nesting of BEGIN and END, time zones that would
// take for ever to expand) and stops at the first line that is not
// iCalendar; then ready() is called (the caller opens its database; false
// stops). The second hands every reminder to item (false stops) as it is
// read. budgetMs bounds the whole reading.
ParsedCalendar readCalendar(QIODevice &in, bool saturdayIsHoliday, qint64 budgetMs,
                            const std::function<bool()> &ready,
                            const std::function<bool(const ImportedItem &)> &item);

} // namespace kelvarin
