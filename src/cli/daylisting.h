#pragma once

#include "rules/moonphase.h"
#include "rules/reminder.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace kelvarin {

// The reminders that fall on each day of a range: stored on it or projected
// onto it by their kind, in the order of the rows given (latest time of day
// first, as the day agenda lists them).
struct DayEntries
{
    QDate day;
    bool holiday = false;
    QString holidayNames;
    MoonPhase moon;
    int stored = 0;
    int projected = 0;
    QList<int> storedRows; // indices into DayListing::rows, filled on request
    QList<int> projectedRows;
};

struct DayListing
{
    QList<Reminder> rows;
    QList<DayEntries> days;
    // A row whose kind needs GgIniziale and has none: the listing is not
    // complete and must not be shown.
    std::optional<qint64> missingInitialDayId;
};

// rows: the not-done reminders in the day agenda's order. withRows fills the
// row lists of every day (the agenda, the month in detail).
DayListing listDays(QList<Reminder> rows, QDate first, QDate last, bool saturdayIsHoliday,
                    bool withRows);

// The writers append UTF-8 text to out and call chunkDone (when given) after
// each day, where the caller may pass the text on and empty out: a month in
// detail with many reminders never sits in memory whole.
void writeAgendaText(QByteArray &out, const DayListing &listing);
QJsonObject agendaJson(const DayListing &listing);

// The month as a calendar of weeks from Monday: day numbers with holiday and
// moon marks, each with "stored+projected" counts below; then the holidays'
// names and the moon phases; with detail, every day's reminders.
void writeMonthText(QByteArray &out, const DayListing &listing, QDate month, bool detail,
                    const std::function<void()> &chunkDone = {});
QJsonObject monthJson(const DayListing &listing, QDate month, bool detail);

// One reminder as JSON, as every listing writes it.
QJsonObject reminderJson(const Reminder &r);

} // namespace kelvarin
