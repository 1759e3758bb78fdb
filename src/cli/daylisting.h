#pragma once

#include "rules/moonphase.h"
#include "rules/occurrence.h"
#include "rules/reminder.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kelvarin {

struct ReminderRowView;

// The reminders that fall on each day of a range: stored on it or projected
// onto it by their kind, latest time of day first (as the day agenda lists
// them), equal times in the table's order.
struct DayEntries
{
    QDate day;
    bool holiday = false;
    QString holidayNames;
    MoonPhase moon;
    int stored = 0;
    int projected = 0;
    std::vector<int> storedRows; // indices into DayListing::rows, filled on request
    std::vector<int> projectedRows;
};

// One reminder of a listing, kept small: a month over a large table holds
// tens of thousands of them. The texts live once in the DayListing.
struct ListedRow
{
    qint64 id = 0;
    DateTime data;
    qsizetype noteAt = 0; // the note's UTF-8 in DayListing::notes
    qsizetype noteSize = 0;
    int kind = 0; // index into DayListing::kinds
    int ggIniziale = 0;
    int ggant = 0;
    bool hasGgIniziale = false;
    bool noteIsNull = true;
    bool noteHasLines = false; // a line break: the entry continues on more lines
    bool visto = false;
    bool fatto = false;
};

struct DayListing
{
    // Only those that fall on a day of the range. Lists that grow by moving
    // memory, not by copying it: a large month adds tens of thousands.
    QList<ListedRow> rows;
    QByteArray notes;
    QList<QString> kinds; // the Tipo texts, each once
    QList<QByteArray> kindsUtf8;
    QList<DayEntries> days;
    // A row whose kind needs GgIniziale and has none: the listing is not
    // complete and must not be shown.
    std::optional<qint64> missingInitialDayId;

    Reminder reminder(int row) const;
};

// Lists the days first..last (at most 32) from the not-done rows, handed to
// add() in the table's order. Each row is classified on every day as it
// comes and kept only when it falls on one of them. withRows fills the row
// lists of every day (the agenda, the month in detail).
class DayListingBuilder
{
public:
    DayListingBuilder(QDate first, QDate last, bool saturdayIsHoliday, bool withRows);

    // Room for this many rows and note bytes: a large listing then never
    // copies what it holds to grow. Room not written to costs address space
    // only.
    void reserve(qsizetype rows, qsizetype noteBytes);
    void add(const ReminderRowView &row);
    DayListing finish();

private:
    int kindIndex(QByteArrayView tipo);

    QDate m_first;
    QDate m_last;
    bool m_saturdayIsHoliday;
    bool m_withRows;
    std::vector<OccurrenceRows::Day> m_days;
    DayListing m_listing;
    // Parallel to m_listing.rows.
    QList<OccurrenceRows::Range> m_ranges;
    QList<quint32> m_ranks;
    QHash<QByteArray, int> m_kindIndex;
    std::vector<const RecurrenceKind *> m_kinds;
};

// The writers append UTF-8 text to out and call chunkDone (when given) once
// out holds a chunk's worth, where the caller may pass the text on and empty
// out: a month in detail with many reminders never sits in memory whole.
inline constexpr qsizetype kListingChunk = 1 << 16;
void writeAgendaText(QByteArray &out, const DayListing &listing);
QJsonObject agendaJson(const DayListing &listing);

// The month as a calendar of weeks from Monday: day numbers with holiday and
// moon marks, each with "stored+projected" counts below; then the holidays'
// names and the moon phases; with detail, every day's reminders. The legend
// is wrapped to columns characters.
void writeMonthText(QByteArray &out, const DayListing &listing, QDate month, bool detail,
                    const std::function<void()> &chunkDone = {}, int columns = 80);
QJsonObject monthJson(const DayListing &listing, QDate month, bool detail);
// The same document, compact and with a line break, written into out in
// chunks as writeMonthText() does.
void writeMonthJson(QByteArray &out, const DayListing &listing, QDate month, bool detail,
                    const std::function<void()> &chunkDone = {});

// One reminder as JSON, as every listing writes it.
QJsonObject reminderJson(const Reminder &r);

} // namespace kelvarin
