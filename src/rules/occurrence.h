#pragma once

#include "rules/datetime.h"
#include "rules/recurrencekind.h"
#include "rules/reminder.h"

#include <QList>
#include <optional>
#include <vector>

namespace kelvarin {

// How a reminder falls on a day: on its stored date, on a later repetition of
// its kind, or not at all.
enum class OnDay { None, Stored, Projected };

// Classifies row on the day of d (its time of day is ignored). Advance notice
// plays no part. Empty when the row's kind keeps an initial day, GgIniziale is
// empty and d is after the stored day in a month (or year) its step reaches.
std::optional<OnDay> ClassifyOnDay(const Reminder &row, DateTime d, bool saturdayIsHoliday);

struct DayCount
{
    int stored = 0;
    int projected = 0;
    // Set when counting stopped at a row whose kind needs GgIniziale and has
    // none; the counts are then incomplete and must not be shown.
    std::optional<qint64> missingInitialDayId;

    bool ok() const { return !missingInitialDayId; }
};

// A snapshot of the not-done reminders, prepared once so that a month view can
// classify every row for each of its cells cheaply: the kind lookup and the
// calendar fields of each row are computed here, the holiday questions once per
// day rather than once per row. Rows keep their order and index; a done row
// never falls on any day.
class OccurrenceRows
{
public:
    OccurrenceRows() = default;
    explicit OccurrenceRows(const QList<Reminder> &rows);

    qsizetype size() const { return qsizetype(m_rows.size()); }
    qint64 idAt(qsizetype i) const { return m_rows[size_t(i)].id; }

    DayCount countOnDay(DateTime d, bool saturdayIsHoliday) const;
    // The row at i, for lists that show which rows fall on the day.
    std::optional<OnDay> classifyAt(qsizetype i, DateTime d, bool saturdayIsHoliday) const;

    struct Row
    {
        qint64 id;
        bool done;
        const RecurrenceKind *kind; // nullptr for a Tipo that names no kind
        qint64 julianDay;
        int year;
        int month;
        int day;
        int initialDay; // 0 when empty
    };

    struct Day
    {
        qint64 julianDay;
        int year;
        int month;
        int day;
        int daysInMonth;
        bool holiday;
        int lastWorkingDay; // day of month of the month's last working day
    };

    static Row prepareRow(const Reminder &r, bool lookUpKind = true);
    // The same from the fields, with the kind already looked up.
    static Row prepareRow(qint64 id, bool done, DateTime data, std::optional<int> initialDay,
                          const RecurrenceKind *kind);
    static Day prepareDay(DateTime d, bool saturdayIsHoliday);
    static std::optional<OnDay> classify(const Row &row, const Day &day);

    // classify() on each of up to 32 consecutive days, as bit masks (bit i
    // for days[i]). missingAt is the first day where classify() is empty, or
    // -1; the masks then cover only the days before it.
    struct Range
    {
        quint32 stored = 0;
        quint32 projected = 0;
        int missingAt = -1;
    };
    static Range classifyRange(const Row &row, const Day *days, int count);

private:
    std::vector<Row> m_rows; // in the caller's order
    // The rows that can fall on a day, grouped by kind so that the counting
    // loop branches predictably; rows missing their initial day are kept apart.
    std::vector<Row> m_countable;
    std::vector<Row> m_missingInitialDay;
};

// Counts the rows (the not-done reminders) stored and projected on
// the day of d. For many days over the same rows, build an OccurrenceRows once.
DayCount CountOnDay(const QList<Reminder> &rows, DateTime d, bool saturdayIsHoliday);

} // namespace kelvarin
