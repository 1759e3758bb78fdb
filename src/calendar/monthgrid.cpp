/*
 * Lays one month out over a fixed grid of 42 cells and fills each cell with what a month view
 * draws. The constructor settles the layout, the holiday names and colours, and today's cell. Moon
 * phases and reminder counts are separate passes over the finished cells, which skip the blank
 * ones. The pass over the rows can fail part way, and then leaves every count at zero.
 */
#include "calendar/monthgrid.h"

#include "rules/displayformat.h"
#include "rules/holidays.h"
#include "rules/moonphase.h"
#include "rules/occurrence.h"

namespace kelvarin {

namespace {
// Indexed by month minus one, so the order must stay January to December.
const std::array<const char16_t *, 12> kMonthNames = {
    u"Gennaio", u"Febbraio", u"Marzo",     u"Aprile",  u"Maggio",   u"Giugno",
    u"Luglio",  u"Agosto",   u"Settembre", u"Ottobre", u"Novembre", u"Dicembre"};
} // namespace

QString monthCaption(DateTime date)
{
    // Fixed names: the caption must not follow the system's language.
    return QString::fromUtf16(kMonthNames[size_t(date.month() - 1)]) + u' ' +
           QString::number(date.year());
}

DayColour MonthGrid::columnColour(int column)
{
    return column == 5 ? DayColour::Green : column == 6 ? DayColour::Red : DayColour::Black;
}

DayColour MonthGrid::holidayColour(int column)
{
    return column == 5 ? DayColour::Lime : column == 6 ? DayColour::Fuchsia : DayColour::Red;
}

MonthGrid::MonthGrid(DateTime date, DateTime now) : m_year(date.year()), m_month(date.month())
{
    const DateTime first = DateTime::encodeDate(m_year, m_month, 1);
    // Blank cells before day 1, with Monday as 1: a month starting on a Wednesday gives 2, so day
    // 15 lands in cell 2 + 15 - 1 = 16, column 16 % 7 = 2. At most 6 + 31 = 37 cells are used.
    m_firstCell = first.dayOfWeek() - 1;
    const int days = daysInMonth(m_year, m_month);
    // Blank cells get a colour too; this must run before the holiday pass, which overrides it.
    for (int i = 0; i < Cells; ++i)
        m_cells[size_t(i)].colour = columnColour(i % 7);
    for (int d = 1; d <= days; ++d) {
        CalendarCell &c = m_cells[size_t(m_firstCell + d - 1)];
        c.day = d;
        // Only the names matter here: plain Sundays and the Saturday option
        // keep their column colour.
        IsHoliday(first.addDays(d - 1), false, &c.holidays);
        if (!c.holidays.isEmpty())
            c.colour = holidayColour((m_firstCell + d - 1) % 7);
    }
    // The year is compared as well, or the same month of another year would be marked.
    if (now.year() == m_year && now.month() == m_month)
        m_todayCell = cellOfDay(now.day());
}

QString MonthGrid::caption() const
{
    return monthCaption(DateTime::encodeDate(m_year, m_month, 1));
}

int MonthGrid::cellOfDay(int day) const
{
    if (day < 1 || day > daysInMonth(m_year, m_month))
        return -1;
    return m_firstCell + day - 1;
}

DateTime MonthGrid::dayAt(int index) const
{
    return DateTime::encodeDate(m_year, m_month, m_cells[size_t(index)].day);
}

void MonthGrid::addMoonPhases()
{
    const QLocale locale = programLocale();
    for (CalendarCell &c : m_cells) {
        if (c.isBlank())
            continue;
        const MoonPhase phase =
            moonPhaseOnDay(DateTime::encodeDate(m_year, m_month, c.day), locale);
        c.moonPhase = phase.phase;
        c.moonHint = phase.hint;
    }
}

std::optional<qint64> MonthGrid::addCounts(const OccurrenceRows &rows, bool saturdayIsHoliday)
{
    for (CalendarCell &c : m_cells) {
        if (c.isBlank())
            continue;
        const DayCount count =
            rows.countOnDay(DateTime::encodeDate(m_year, m_month, c.day), saturdayIsHoliday);
        if (!count.ok()) {
            // Earlier days already hold their counts, so stopping alone would leave a partly
            // counted month.
            clearCounts();
            return count.missingInitialDayId;
        }
        c.stored = count.stored;
        c.projected = count.projected;
    }
    return std::nullopt;
}

void MonthGrid::setCounts(int day, int stored, int projected)
{
    // A day outside the month is ignored; otherwise the counts given replace the old ones, and
    // nothing is added up.
    const int index = cellOfDay(day);
    if (index < 0)
        return;
    m_cells[size_t(index)].stored = stored;
    m_cells[size_t(index)].projected = projected;
}

void MonthGrid::clearCounts()
{
    for (CalendarCell &c : m_cells) {
        c.stored = 0;
        c.projected = 0;
    }
}

} // namespace kelvarin
