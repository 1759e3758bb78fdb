/*
 * Finds the day that a working-day kind's rule gives for a date, and words the Italian messages
 * about it. The question and the moved notice both extend offRuleText() with ruleDayText().
 */
#include "rules/workingdayrule.h"

#include "rules/displayformat.h"
#include "rules/holidays.h"

namespace kelvarin {

std::optional<QDate> workingDayOnRule(const RecurrenceKind &kind, QDate date,
                                      bool saturdayIsHoliday)
{
    if (kind.workingDayShift == WorkingDayShift::None || !date.isValid())
        return std::nullopt;
    const DateTime day = DateTime::fromDate(date);
    if (!IsHoliday(day, saturdayIsHoliday))
        return std::nullopt;
    if (kind.workingDayShift == WorkingDayShift::Forward)
        return ShiftToWorkingDay(day, +1, saturdayIsHoliday).date();
    // Starts from the month's end, not from date: with Saturdays as holidays, Sunday 03/01/2027
    // gives Friday 29/01/2027, not a day around the 3rd.
    const QDate monthEnd(date.year(), date.month(), date.daysInMonth());
    return ShiftToWorkingDay(DateTime::fromDate(monthEnd), -1, saturdayIsHoliday).date();
}

QString offRuleText(const RecurrenceKind &kind, QDate date)
{
    // In the table of kinds, Backward occurs only with end of month, so the shift alone can pick
    // the wording.
    const QString what = kind.workingDayShift == WorkingDayShift::Backward
        ? QStringLiteral("l'ultimo giorno lavorativo del mese")
        : QStringLiteral("un giorno lavorativo");
    return QStringLiteral("Il ") % formatShortDate(date) % QStringLiteral(" non è ") % what;
}

QString ruleDayText(QDate day)
{
    return programLocale().dayName(day.dayOfWeek(), QLocale::LongFormat) % u' '
        % formatShortDate(day);
}

QString offRuleQuestion(const RecurrenceKind &kind, QDate date, QDate ruleDay)
{
    return offRuleText(kind, date) % QStringLiteral(": usare ") % ruleDayText(ruleDay) % u'?';
}

QString offRuleMoved(const RecurrenceKind &kind, QDate date, QDate ruleDay)
{
    return offRuleText(kind, date) % QStringLiteral(": spostato a ") % ruleDayText(ruleDay);
}

} // namespace kelvarin
