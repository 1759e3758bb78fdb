#include "rules/occurrence.h"

#include "rules/holidays.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <type_traits>

namespace kelvarin {

OccurrenceRows::Row OccurrenceRows::prepareRow(const Reminder &r, bool lookUpKind)
{
    return prepareRow(r.id, r.fatto, r.data, r.ggIniziale, lookUpKind ? LookupKind(r.tipo) : nullptr);
}

namespace {
// The Julian days of 1 January 1 and 31 December 9999, and of 30 December 1899.
constexpr qint64 kFirstCivilDay = 1'721'426;
constexpr qint64 kLastCivilDay = 5'373'484;
constexpr qint64 kSerialEpochJulianDay = 2'415'019;

// The proleptic Gregorian date of a Julian day between kFirstCivilDay and
// kLastCivilDay, as QDate gives it, by arithmetic alone: a month view
// converts every stored row, and QDate's calendar lookup costs more than
// the rest of that row's preparation.
void civilDate(qint64 julianDay, int &year, int &month, int &day)
{
    const qint64 z = julianDay - 1'721'120; // days since 1 March of year 0
    const qint64 era = z / 146'097;
    const qint64 doe = z - era * 146'097;
    const qint64 yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}
} // namespace

OccurrenceRows::Row OccurrenceRows::prepareRow(qint64 id, bool done, DateTime data,
                                               std::optional<int> initialDay,
                                               const RecurrenceKind *kind)
{
    int year = 0;
    int month = 0;
    int day = 0;
    const double serial = data.serial();
    // Serials far outside the years 1 to 9999 are left to QDate.
    if (serial > -1e6 && serial < 1e7) {
        const qint64 julianDay = qint64(data.datePart().serial()) + kSerialEpochJulianDay;
        if (julianDay >= kFirstCivilDay && julianDay <= kLastCivilDay) {
            civilDate(julianDay, year, month, day);
            return Row{id, done, kind, julianDay, year, month, day, initialDay.value_or(0)};
        }
    }
    const QDate s = data.date();
    s.getDate(&year, &month, &day);
    return Row{id, done, kind, s.toJulianDay(), year, month, day, initialDay.value_or(0)};
}

OccurrenceRows::Day OccurrenceRows::prepareDay(DateTime d, bool saturdayIsHoliday)
{
    const QDate date = d.date();
    const int dim = date.daysInMonth();
    const DateTime last = DateTime::encodeDate(date.year(), date.month(), dim);
    return Day{date.toJulianDay(),
               date.year(),
               date.month(),
               date.day(),
               dim,
               IsHoliday(DateTime::fromDate(date), saturdayIsHoliday),
               ShiftToWorkingDay(last, -1, saturdayIsHoliday).day()};
}

namespace {

// The body of classify(), inlined into the loops that run it for many days.
inline std::optional<OnDay> classifyRow(const OccurrenceRows::Row &row,
                                        const OccurrenceRows::Day &day)
{
    if (row.done)
        return OnDay::None;
    if (row.julianDay == day.julianDay)
        return OnDay::Stored;
    if (row.julianDay > day.julianDay)
        return OnDay::None;

    const RecurrenceKind *kind = row.kind;
    if (!kind || kind->isOneOff())
        return OnDay::None;

    if (kind->stepDays > 0) {
        if (kind->stepDays == 1) {
            const bool holds = kind->workingDayShift != WorkingDayShift::Forward || !day.holiday;
            return holds ? OnDay::Projected : OnDay::None;
        }
        // 7 days apart keeps the weekday; 14 is every other one of them.
        return (day.julianDay - row.julianDay) % kind->stepDays == 0 ? OnDay::Projected
                                                                     : OnDay::None;
    }

    // Since every step length divides 12 or is a whole number of years, a
    // multiple of the step in months is the same as: for steps under a year, the
    // calendar months differ by a multiple of it; for year steps, the same
    // month and a year difference that is a multiple of the years.
    const int monthsApart = (day.year - row.year) * 12 + (day.month - row.month);
    if (monthsApart % kind->stepMonths != 0)
        return OnDay::None;
    // The initial day is read only for a month the step reaches: a row that
    // lacks it cannot be placed there, but elsewhere it plainly does not fall.
    if (kind->keepsInitialDay && row.initialDay == 0)
        return std::nullopt;

    bool holds;
    if (kind->endOfMonth) {
        // Never within the stored month: the first step leaves it.
        const int target = kind->workingDayShift == WorkingDayShift::Backward ? day.lastWorkingDay
                                                                              : day.daysInMonth;
        holds = monthsApart != 0 && day.day == target;
    } else {
        // The initial day, or the month's last day when the month is shorter.
        holds = row.initialDay >= 1 && day.day == std::min(row.initialDay, day.daysInMonth);
    }
    return holds ? OnDay::Projected : OnDay::None;
}

} // namespace

std::optional<OnDay> OccurrenceRows::classify(const Row &row, const Day &day)
{
    return classifyRow(row, day);
}

OccurrenceRows::Range OccurrenceRows::classifyRange(const Row &row, const Day *days, int count)
{
    Q_ASSERT(count >= 0 && count <= 32);
    Range range;
    if (count == 0 || row.done)
        return range;
    // A month's view asks this of every row: the common kinds are answered
    // for the whole range at once, as the day-by-day loop below would.
    const qint64 start = days[0].julianDay;
    const qint64 end = days[count - 1].julianDay;
    if (end - start == count - 1) {
        if (row.julianDay > end)
            return range;
        // Days up to the row's own are answered by the date alone.
        int first = 0;
        if (row.julianDay >= start) {
            first = int(row.julianDay - start) + 1;
            range.stored = quint32(1) << (first - 1);
        }
        const RecurrenceKind *kind = row.kind;
        if (!kind || kind->isOneOff() || first == count)
            return range;
        if (kind->stepDays > 1) {
            const qint64 since = days[first].julianDay - row.julianDay;
            for (int i = first + int((kind->stepDays - since % kind->stepDays) % kind->stepDays);
                 i < count; i += kind->stepDays)
                range.projected |= quint32(1) << i;
            return range;
        }
        if (kind->stepDays == 0 && days[first].year == days[count - 1].year &&
            days[first].month == days[count - 1].month) {
            // Within one month the step either reaches it or not, and then
            // on one day at most.
            const Day &d = days[first];
            const int monthsApart = (d.year - row.year) * 12 + (d.month - row.month);
            if (monthsApart % kind->stepMonths != 0)
                return range;
            if (kind->keepsInitialDay && row.initialDay == 0) {
                range.missingAt = first;
                return range;
            }
            int target = 0;
            if (kind->endOfMonth) {
                if (monthsApart != 0)
                    target = kind->workingDayShift == WorkingDayShift::Backward ? d.lastWorkingDay
                                                                                : d.daysInMonth;
            } else if (row.initialDay >= 1) {
                target = std::min(row.initialDay, d.daysInMonth);
            }
            const int at = target - d.day + first;
            if (target > 0 && at >= first && at < count)
                range.projected |= quint32(1) << at;
            return range;
        }
    }
    for (int i = 0; i < count; ++i) {
        const std::optional<OnDay> on = classifyRow(row, days[i]);
        if (!on) {
            range.missingAt = i;
            break;
        }
        range.stored |= quint32(*on == OnDay::Stored) << i;
        range.projected |= quint32(*on == OnDay::Projected) << i;
    }
    return range;
}

OccurrenceRows::OccurrenceRows(const QList<Reminder> &rows)
{
    // Rows share a few dozen Tipo texts: look each text up once.
    QHash<QString, const RecurrenceKind *> kinds;
    const RecurrenceKind *const firstKind = recurrenceKinds().data();
    constexpr size_t kUnknown = std::tuple_size_v<std::decay_t<decltype(recurrenceKinds())>>;
    std::array<std::vector<Row>, kUnknown + 1> byKind;

    m_rows.reserve(size_t(rows.size()));
    for (const Reminder &r : rows) {
        Row row = prepareRow(r, false);
        auto it = kinds.constFind(r.tipo);
        if (it == kinds.cend())
            it = kinds.insert(r.tipo, LookupKind(r.tipo));
        row.kind = *it;
        m_rows.push_back(row);
        if (row.done)
            continue;
        if (row.kind && row.kind->keepsInitialDay && row.initialDay == 0)
            m_missingInitialDay.push_back(row);
        else
            byKind[row.kind ? size_t(row.kind - firstKind) : kUnknown].push_back(row);
    }
    m_countable.reserve(m_rows.size());
    for (const std::vector<Row> &group : byKind)
        m_countable.insert(m_countable.end(), group.begin(), group.end());
}

DayCount OccurrenceRows::countOnDay(DateTime d, bool saturdayIsHoliday) const
{
    const Day day = prepareDay(d, saturdayIsHoliday);
    DayCount count;
    for (const Row &row : m_missingInitialDay) {
        const std::optional<OnDay> on = classify(row, day);
        if (!on) {
            count.missingInitialDayId = row.id;
            return count;
        }
        // On its own day, and in months its step skips, it counts as any row.
        count.stored += *on == OnDay::Stored;
        count.projected += *on == OnDay::Projected;
    }
    for (const Row &row : m_countable) {
        const OnDay on = *classify(row, day);
        count.stored += on == OnDay::Stored;
        count.projected += on == OnDay::Projected;
    }
    return count;
}

std::optional<OnDay> OccurrenceRows::classifyAt(qsizetype i, DateTime d, bool saturdayIsHoliday) const
{
    return classify(m_rows[size_t(i)], prepareDay(d, saturdayIsHoliday));
}

std::optional<OnDay> ClassifyOnDay(const Reminder &row, DateTime d, bool saturdayIsHoliday)
{
    return OccurrenceRows::classify(OccurrenceRows::prepareRow(row),
                                    OccurrenceRows::prepareDay(d, saturdayIsHoliday));
}

DayCount CountOnDay(const QList<Reminder> &rows, DateTime d, bool saturdayIsHoliday)
{
    return OccurrenceRows(rows).countOnDay(d, saturdayIsHoliday);
}

} // namespace kelvarin
