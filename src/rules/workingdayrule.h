#pragma once

#include "rules/recurrencekind.h"

#include <QDate>
#include <QString>
#include <optional>

namespace kelvarin {

// The working-day kinds alert only on the days their rule gives: a working
// day ("Giornaliero (lavorativo)") or the month's last working day (the
// end-of-month working-day kinds). A reminder saved on another day would be
// alerted there once, and no calendar program could repeat it from there.

// The day the kind's rule gives for a reminder saved on date: the next
// working day for the daily kind, the last working day of date's month for
// the end-of-month kinds. Nothing when date is on the rule, or the kind
// shifts no day. An end-of-month reminder saved on a working day before its
// month's last one is on the rule: it comes to the month end at its first tick.
std::optional<QDate> workingDayOnRule(const RecurrenceKind &kind, QDate date,
                                      bool saturdayIsHoliday);

// "Il 31/01/2027 non è l'ultimo giorno lavorativo del mese", for a date the
// rule of kind does not give.
QString offRuleText(const RecurrenceKind &kind, QDate date);
// The day as a user reads it: "venerdì 29/01/2027".
QString ruleDayText(QDate day);
// The editor's question: "...: usare venerdì 29/01/2027?"
QString offRuleQuestion(const RecurrenceKind &kind, QDate date, QDate ruleDay);
// What a command that moved the date says: "...: spostato a venerdì 29/01/2027".
QString offRuleMoved(const RecurrenceKind &kind, QDate date, QDate ruleDay);

} // namespace kelvarin
