/*
 * Translates between the program's recurrence kinds and iCalendar recurrence rules, in both
 * directions. ruleForKind builds the RRULE text from a kind's day step, month step, end-of-month
 * flag and working-day shift; kindForRule takes libical's parsed rule, checks its shape and
 * searches the kinds for one with the same four properties. Where a rule only comes close, the
 * result is marked as not exact; where no kind fits, it carries a null kind and an Italian reason.
 * The two sides share their forms: the working-week list and the 28..g day list written by one are
 * recognised by the other.
 */
#include "ical/icalrules.h"

#include <libical/ical.h>

#include <QStringList>
#include <vector>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

QString workingDays(bool saturdayIsHoliday)
{
    return saturdayIsHoliday ? u"MO,TU,WE,TH,FR"_s : u"MO,TU,WE,TH,FR,SA"_s;
}

// BYMONTHDAY for a day that a shorter month cuts back to its last day: the
// last existing day of 28..g is exactly min(g, days in the month).
QString dayPart(int initialDay)
{
    // Day 28 exists in every month, so a plain day is enough up to there. Day 31 gives 28,29,30,31
    // with BYSETPOS=-1, which picks the 30th in April and the 28th or 29th in February.
    if (initialDay <= 28)
        return u"BYMONTHDAY="_s % QString::number(initialDay);
    QStringList days;
    for (int d = 28; d <= initialDay; ++d)
        days << QString::number(d);
    return u"BYMONTHDAY="_s % days.join(u',') % u";BYSETPOS=-1"_s;
}

std::vector<short> values(const short *array, int size)
{
    std::vector<short> out;
    // libical marks the end of the used entries with ICAL_RECURRENCE_ARRAY_MAX; the size test
    // covers an array that is full and has no mark.
    for (int i = 0; i < size && array[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        out.push_back(array[i]);
    return out;
}

// Monday to Friday, or to Saturday, each without a position.
bool isWorkingWeek(const std::vector<short> &byDay)
{
    if (byDay.size() != 5 && byDay.size() != 6)
        return false;
    // Eight slots let libical's day numbers, 1 to 7, be used directly as indexes.
    std::vector<bool> seen(8, false);
    for (short d : byDay) {
        // A position, as in 1MO for the first Monday, makes the entry something other than a plain
        // weekday.
        if (icalrecurrencetype_day_position(d) != 0)
            return false;
        seen[size_t(icalrecurrencetype_day_day_of_week(d))] = true;
    }
    const bool weekdays = seen[ICAL_MONDAY_WEEKDAY] && seen[ICAL_TUESDAY_WEEKDAY]
        && seen[ICAL_WEDNESDAY_WEEKDAY] && seen[ICAL_THURSDAY_WEEKDAY]
        && seen[ICAL_FRIDAY_WEEKDAY];
    // With six entries the sixth must be Saturday, so a repeated day such as MO,MO,TU,WE,TH,FR is
    // turned down.
    return weekdays && !seen[ICAL_SUNDAY_WEEKDAY]
        && (byDay.size() == 5 || seen[ICAL_SATURDAY_WEEKDAY]);
}

// libical counts Sunday 1 .. Saturday 7; ours is ISO, Monday 1 .. Sunday 7.
int isoWeekday(icalrecurrencetype_weekday d)
{
    return d == ICAL_SUNDAY_WEEKDAY ? 7 : int(d) - 1;
}

// All four properties must match; nullptr tells kindForRule that the step is not among the kinds.
const RecurrenceKind *findKind(int stepDays, int stepMonths, bool endOfMonth, WorkingDayShift shift)
{
    for (const RecurrenceKind &k : recurrenceKinds()) {
        if (k.stepDays == stepDays && k.stepMonths == stepMonths && k.endOfMonth == endOfMonth
            && k.workingDayShift == shift)
            return &k;
    }
    return nullptr;
}

// The kind stays null while exact keeps its default of true, so callers must test kind first.
KindForRule none(const QString &reason)
{
    KindForRule r;
    r.reason = reason;
    return r;
}

} // namespace

RuleForKind ruleForKind(const RecurrenceKind &kind, DateTime stored,
                        std::optional<int> initialDay, bool saturdayIsHoliday)
{
    if (kind.isOneOff())
        return {};
    if (kind.stepDays == 1) {
        if (kind.workingDayShift == WorkingDayShift::Forward)
            return {u"FREQ=WEEKLY;BYDAY="_s % workingDays(saturdayIsHoliday), false};
        return {u"FREQ=DAILY"_s, true};
    }
    if (kind.stepDays == 7)
        return {u"FREQ=WEEKLY"_s, true};
    if (kind.stepDays == 14)
        return {u"FREQ=WEEKLY;INTERVAL=2"_s, true};

    QString rule;
    if (kind.stepMonths < 12) {
        rule = u"FREQ=MONTHLY"_s;
        if (kind.stepMonths > 1)
            rule += u";INTERVAL="_s % QString::number(kind.stepMonths);
    } else {
        rule = u"FREQ=YEARLY"_s;
        if (kind.stepMonths > 12)
            rule += u";INTERVAL="_s % QString::number(kind.stepMonths / 12);
        // Without BYMONTH a yearly rule with BYMONTHDAY would repeat in every month of the year.
        rule += u";BYMONTH="_s % QString::number(stored.month());
    }
    if (!kind.endOfMonth) {
        // A day that no month of the rule passes is every month's last day:
        // said as such, a reader cannot take the list for several days.
        const int day = initialDay.value_or(stored.day());
        // A step of whole years stays in one month, so that month's length counts; 2000 is a leap
        // year and gives February 29 days. A yearly 30 April therefore becomes -1, while a monthly
        // 30 stays the list 28,29,30.
        const int longest = kind.stepMonths % 12 == 0 ? daysInMonth(2000, stored.month()) : 31;
        if (day >= longest)
            return {rule % u";BYMONTHDAY=-1"_s, true};
        return {rule % u';' % dayPart(day), true};
    }
    // The stored year decides here: 28 February is the last day in 2023 but not in 2024.
    const bool onLastDay = stored.day() == daysInMonth(stored.year(), stored.month());
    if (kind.workingDayShift == WorkingDayShift::Backward)
        return {rule % u";BYDAY="_s % workingDays(saturdayIsHoliday) % u";BYSETPOS=-1"_s, false};
    return {rule % u";BYMONTHDAY=-1"_s, onLastDay};
}

KindForRule kindForRule(const icalrecurrencetype &rule, DateTime start)
{
    // The kinds repeat without an end, so a rule that stops cannot be kept as one.
    if (rule.count != 0 || !icaltime_is_null_time(rule.until))
        return none(u"una ricorrenza con una fine (COUNT o UNTIL)"_s);
    const int interval = rule.interval > 0 ? rule.interval : 1;
    const std::vector<short> byDay = values(rule.by_day, ICAL_BY_DAY_SIZE);
    const std::vector<short> byMonthDay = values(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    const std::vector<short> byMonth = values(rule.by_month, ICAL_BY_MONTH_SIZE);
    const std::vector<short> bySetPos = values(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
    if (rule.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX
        || rule.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX
        || rule.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX
        || rule.by_year_day[0] != ICAL_RECURRENCE_ARRAY_MAX
        || rule.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX)
        return none(u"una ricorrenza per ore, minuti, giorni dell'anno o settimane"_s);

    KindForRule out;
    switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE:
    case ICAL_WEEKLY_RECURRENCE: {
        if (!byMonthDay.empty() || !byMonth.empty() || !bySetPos.empty())
            return none(u"una ricorrenza giornaliera o settimanale con altre condizioni"_s);
        // Tested before the frequencies part, because DAILY and WEEKLY with the same working days
        // mean the same thing at interval 1. With interval 2 the list falls through and is refused
        // below.
        if (interval == 1 && isWorkingWeek(byDay)) {
            out.kind = findKind(1, 0, false, WorkingDayShift::Forward);
            out.exact = false;
            out.reason = u"i giorni lavorativi salteranno anche le festività"_s;
            return out;
        }
        if (rule.freq == ICAL_DAILY_RECURRENCE) {
            if (interval != 1 || !byDay.empty())
                return none(u"una ricorrenza giornaliera non quotidiana"_s);
            out.kind = findKind(1, 0, false, WorkingDayShift::None);
            return out;
        }
        // A weekly rule without BYDAY repeats on the weekday of its start, so naming that same day
        // changes nothing.
        const bool sameWeekday = byDay.empty()
            || (byDay.size() == 1 && icalrecurrencetype_day_position(byDay[0]) == 0
                && isoWeekday(icalrecurrencetype_day_day_of_week(byDay[0])) == start.dayOfWeek());
        if (!sameWeekday || interval > 2)
            return none(u"una ricorrenza settimanale su altri giorni o intervalli"_s);
        out.kind = findKind(interval == 1 ? 7 : 14, 0, false, WorkingDayShift::None);
        return out;
    }
    case ICAL_MONTHLY_RECURRENCE:
    case ICAL_YEARLY_RECURRENCE: {
        // Both frequencies are measured in months: YEARLY with INTERVAL=2 gives 24, and MONTHLY
        // with INTERVAL=12 gives the same 12 as a plain YEARLY.
        const int stepMonths = rule.freq == ICAL_MONTHLY_RECURRENCE ? interval : 12 * interval;
        if (rule.freq == ICAL_YEARLY_RECURRENCE
            && !(byMonth.empty() || (byMonth.size() == 1 && byMonth[0] == start.month())))
            return none(u"una ricorrenza annuale in un altro mese"_s);
        if (rule.freq == ICAL_MONTHLY_RECURRENCE && !byMonth.empty())
            return none(u"una ricorrenza mensile limitata ad alcuni mesi"_s);

        bool endOfMonth = false;
        WorkingDayShift shift = WorkingDayShift::None;
        std::optional<int> initialDay;
        if (byDay.empty() && bySetPos.empty()
            && (byMonthDay.empty() || (byMonthDay.size() == 1 && byMonthDay[0] == start.day()))) {
            initialDay = start.day();
        } else if (byDay.empty() && byMonthDay.size() == 1 && byMonthDay[0] == -1
                   && bySetPos.empty()) {
            endOfMonth = true;
        } else if (byDay.empty() && bySetPos.size() == 1 && bySetPos[0] == -1
                   && byMonthDay.size() >= 2 && byMonthDay.front() == 28) {
            // 28..g with the last one that exists: the initial day g.
            for (size_t i = 0; i < byMonthDay.size(); ++i) {
                if (byMonthDay[i] != 28 + int(i))
                    return none(u"una ricorrenza su più giorni del mese"_s);
            }
            initialDay = byMonthDay.back();
            // The start may fall before g but not after it: 28 February with the list 28..31 keeps
            // 31 as its initial day, while a start on the 31st with 28..30 is refused.
            if (*initialDay > 31 || start.day() > *initialDay)
                return none(u"una ricorrenza su più giorni del mese"_s);
        } else if (byMonthDay.empty() && bySetPos.size() == 1 && bySetPos[0] == -1
                   && isWorkingWeek(byDay)) {
            endOfMonth = true;
            shift = WorkingDayShift::Backward;
            out.exact = false;
            out.reason = u"l'ultimo giorno lavorativo del mese salterà anche le festività"_s;
        } else {
            return none(u"una ricorrenza su giorni della settimana o più giorni del mese"_s);
        }
        out.kind = findKind(0, stepMonths, endOfMonth, shift);
        // The shape of the rule was understood, but its step may still have no kind.
        if (!out.kind)
            return none(u"un intervallo di mesi o anni che Kelvarin non conosce"_s);
        out.initialDay = out.kind->keepsInitialDay ? initialDay : std::nullopt;
        return out;
    }
    default:
        return none(u"una ricorrenza per ore, minuti o secondi"_s);
    }
}

} // namespace kelvarin
