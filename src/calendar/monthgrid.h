#pragma once

#include "rules/datetime.h"

#include <QString>
#include <array>
#include <optional>

namespace kelvarin {

class OccurrenceRows;

// Colour of a day number: by weekday column, or by named holiday.
enum class DayColour
{
    Black,  // Monday to Friday
    Green,  // Saturday
    Red,    // Sunday; a named holiday Monday to Friday
    Lime,   // a named holiday on Saturday
    Fuchsia // a named holiday on Sunday
};

// One of the 42 cells of a month view (six weeks, Monday first).
struct CalendarCell
{
    int day = 0;      // day of month; 0 for a blank cell
    QString holidays; // holiday names joined by " - ", or empty
    DayColour colour = DayColour::Black;
    int moonPhase = 0; // 0 none, 1 new, 2 first quarter, 3 full, 4 last quarter
    QString moonHint;
    int stored = 0;    // reminders whose own date is this day
    int projected = 0; // later repetitions falling on this day

    bool isBlank() const { return day == 0; }
};

// What a month view shows, worked out without any widget: the layout of the
// days, holiday colours and hints, moon phases and per-day counts.
class MonthGrid
{
public:
    static constexpr int Cells = 42;

    // The days of date's month with their holidays; today is marked when now
    // falls in that same month.
    MonthGrid(DateTime date, DateTime now);

    int year() const { return m_year; }
    int month() const { return m_month; }
    QString caption() const; // "Gennaio 2009"
    const CalendarCell &cell(int index) const { return m_cells[size_t(index)]; }
    // Index (0..41) of the day's cell; -1 when the day is not in the month.
    int cellOfDay(int day) const;
    int todayCell() const { return m_todayCell; } // -1 outside the current month
    DateTime dayAt(int index) const;              // the cell's day at midnight

    void addMoonPhases();
    // Counts every day of the month over the rows. Stops at the first day a
    // row cannot be placed (a kind that keeps an initial day with none
    // stored) and clears every count then: an incomplete count is never shown.
    // Returns the ID of that row.
    std::optional<qint64> addCounts(const OccurrenceRows &rows, bool saturdayIsHoliday);
    void clearCounts();
    // The markers' counts of one day of the month.
    void setCounts(int day, int stored, int projected);

    static DayColour columnColour(int column);
    static DayColour holidayColour(int column);

private:
    int m_year;
    int m_month;
    int m_firstCell;
    int m_todayCell = -1;
    std::array<CalendarCell, Cells> m_cells;
};

// Italian month name and year: "Gennaio 2009".
QString monthCaption(DateTime date);

} // namespace kelvarin
