#pragma once

#include "calendar/hugepages.h"
#include "rules/datetime.h"
#include "rules/occurrence.h"
#include "rules/reminder.h"
#include "store/reminderstore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace kelvarin {

// One reminder as the day agenda lists it.
struct AgendaEntry
{
    qint64 id = 0;
    DateTime data;
    QString note; // null for no note
};

// The reminders of one day, split as the day agenda shows them, latest time
// of day first (equal times by ID).
struct DayEntries
{
    std::vector<AgendaEntry> stored;    // their current date is the day
    std::vector<AgendaEntry> projected; // a later repetition falls on the day
    // The row the listing stopped at: its kind keeps an initial day and it has
    // none, so whether it falls on the day cannot be told.
    std::optional<qint64> unplaceableId;

    bool isEmpty() const { return stored.empty() && projected.empty(); }
};

// The not-done reminders as the month calendar and the day agenda need them:
// read once, compact, kept until the store's change stamp moves. Each month
// is classified once for both windows; a step to another month classifies
// that month from memory, without reading the table again.
class MonthRows
{
public:
    // Where the rows come from: the store, or a test's double.
    struct Source
    {
        std::function<std::optional<StoreStamp>()> stamp;
        // Every not-done row, in the order of their ID; false when the read failed.
        std::function<bool(const std::function<void(const ReminderRowView &)> &)> visitNotDone;
        std::function<StoreResult()> lastError;
    };
    // What the store's change log tells (ReminderStore::rowChangesSince()),
    // and the rows it names read again (visitNotDoneById()). Without them
    // every change of the stamp reads every row again.
    struct ChangeSource
    {
        std::function<std::optional<RowChanges>(std::optional<ChangeLogPlace>, size_t most)> since;
        std::function<bool(const std::vector<qint64> &,
                           const std::function<void(const ReminderRowView &)> &)>
            visitNotDoneById;
        // Gives the read of every not-done row with where the log ended, on
        // a connection of its own, that another thread may call
        // (ReminderStore::visitNotDoneApart() on the store's file now);
        // readAhead() needs it.
        // The last argument, when the read calls it, tells how many rows
        // at most it will hand.
        using ApartRead = std::function<StoreResult(
            std::optional<ChangeLogPlace> *, const std::function<void(const ReminderRowView &)> &,
            const std::atomic<bool> &cancelled, const std::function<void(qint64)> &expect)>;
        std::function<ApartRead()> readerApart;
        // The size of the file read, for readAhead(): a small one is read at once.
        std::function<qint64()> fileBytes;
    };
    // The notes of rows by ID, as ReminderStore::visitNotes() reads them.
    using NoteReader = std::function<bool(
        const std::vector<qint64> &, const std::function<void(size_t, QByteArrayView, bool)> &)>;

    explicit MonthRows(ReminderStore &store);
    // With notes, the source's visit hands no notes: the notes of the rows a
    // day lists, or a message names, are read through it then.
    // rowsBound, when set, gives how many rows the first read may hold at
    // most (-1 when unknown), so their storage is taken once.
    explicit MonthRows(Source source, NoteReader notes = {}, std::function<qint64()> rowsBound = {},
                       ChangeSource changes = {});
    // Ends a read ahead under way, and waits for its thread.
    ~MonthRows();
    MonthRows(const MonthRows &) = delete;
    MonthRows &operator=(const MonthRows &) = delete;

    struct Month
    {
        int year = 0;
        int month = 0;
        int days = 0;
        std::array<int, 31> stored{}; // by day of month - 1
        std::array<int, 31> projected{};
        // The first day on which a row cannot be placed (a kind that keeps
        // an initial day with none stored), with the first such row in the
        // listing's order. The counts are then not to be shown.
        int unplaceableDay = 0;
        std::optional<qint64> unplaceableId;
    };

    // The counts of date's month; nullptr when the rows could not be read
    // (see lastError()).
    const Month *month(DateTime date, bool saturdayIsHoliday);
    // The entries of date's day; nullopt when the rows could not be read.
    std::optional<DayEntries> day(DateTime date, bool saturdayIsHoliday);
    // A held row as a reminder (its date, kind and note), for the messages
    // that name it; nullopt when it is not held.
    std::optional<Reminder> reminder(qint64 id);

    // Starts the first read of the rows on a thread of its own, so that a
    // window can show before a large table is read: done is called on this
    // thread once the rows are held (they are then brought up to date from
    // the change log at the next question, as after any change), unless
    // context is gone by then. False when rows are held already, a read is
    // under way, or the source cannot read apart; when that read fails, done
    // is called all the same and the next question reads as before. The
    // rows are read ahead once at most: after a failed read, the questions
    // read (and report) on this thread. A question asked while the read is
    // under way waits for it and takes its rows (done is still called).
    bool readAhead(QObject *context, std::function<void()> done);
    bool readingAhead() const { return m_ahead != nullptr; }
    // The file size from which readAhead() reads apart (a smaller file is
    // read in a few milliseconds: its window shows complete at once).
    void setReadAheadFrom(qint64 bytes) { m_readAheadFrom = bytes; }
    // The rows held from which a month is classified in two halves at once.
    void setSplitFrom(size_t rows) { m_splitFrom = std::max<size_t>(rows, 2); }

    // True when the rows held are the store's rows now (the stamp is unchanged).
    bool isCurrent();
    // Counts the reads of the rows: a window that listed at one count has
    // something new to show at another, whoever asked for the new read.
    quint64 reads() const { return m_reads; }
    StoreResult lastError() const { return m_error; }
    // Gives the memory back; the next question reads the rows again.
    void clear();
    // The bytes the rows held take (with the months classified).
    size_t heldBytes() const;

private:
    struct Held
    {
        OccurrenceRows::Row row;
        double serial;
        qsizetype noteOffset; // in m_notes
        qint32 noteLength;    // -1 for a NULL note (or one not held)
        quint32 rank;         // timeOfDayRank() of the date
    };
    struct Entry
    {
        quint32 held; // index into m_rows
        quint32 stored;
        quint32 projected;
        int missingAt; // first day (0-based) the row cannot be placed, or -1
    };
    struct Classified
    {
        Month month;
        bool saturdayIsHoliday = false;
        std::vector<Entry> entries; // the rows that fall on a day of the month
    };
    // The days of a classified month, prepared for the rows.
    struct MonthDays
    {
        std::array<OccurrenceRows::Day, 31> days;
        int count = 0;
    };

    using KindCache = std::vector<std::pair<QByteArray, const RecurrenceKind *>>;

    // Reads the rows again when the stamp moved (only those the change log
    // names, when it can tell); false when the read failed.
    bool refresh();
    // Puts the rows ids as the source has them now in place of those held;
    // false when the read failed (the rows held are left as they were).
    bool patch(std::vector<qint64> ids);
    static Held hold(const ReminderRowView &v, QByteArray &notes, KindCache &kinds);
    // Into the order the rows are held in: latest time of day first, then by ID.
    using HeldRows = std::vector<Held, HugePageAllocator<Held>>;
    static void sortHeld(HeldRows &rows);
    struct Ahead;
    // Takes in the rows a read ahead brought, when nothing was read meanwhile.
    void adopt(Ahead &ahead);
    // Waits for the read ahead under way and takes in its rows.
    void finishReadAhead();
    static MonthDays monthDays(const Classified &c);
    // Every row held against the month, in their order, into c.entries, in
    // storage (its contents dropped).
    void classifyAll(Classified &c, const MonthDays &days, std::vector<Entry> storage);
    // The held row i against the month; nullopt when it falls on none of its days.
    std::optional<Entry> classifyRow(quint32 i, const Classified &c, const MonthDays &d) const;
    // Brings a classified month in line with the rows patched: moved[i] is
    // where the row held at i went (kGone for a row dropped), added the
    // places of the rows read again. False when it must be classified anew.
    bool patchMonth(Classified &c, const std::vector<quint32> &moved,
                    const std::vector<quint32> &added) const;
    const Classified *classified(DateTime date, bool saturdayIsHoliday);
    AgendaEntry entry(const Held &h) const;
    QString noteOf(const Held &h) const;
    // Fills in the notes of entries, from the last day listed's where it has
    // them, else from the source; false when the read failed. A day's listing
    // is remembered for the next.
    bool readNotes(std::vector<AgendaEntry *> &entries, bool remember);

    Source m_source;
    NoteReader m_notesOf;
    std::function<qint64()> m_rowsBound;
    ChangeSource m_changes;
    bool m_held = false;
    std::optional<ChangeLogPlace> m_place; // of the rows held
    qsizetype m_notesDropped = 0;          // bytes of m_notes no row points at
    std::optional<StoreStamp> m_stamp;     // of the rows held
    HeldRows m_rows;                       // latest time of day first, then by ID
    QByteArray m_notes;                    // the notes' UTF-8 bytes, one after the other
    // The notes of the last day listed, by ID: that day listed again after a
    // write elsewhere, or the next day's daily rows, read only the others.
    // A row the change log names goes from it, and all go with the rows.
    std::vector<std::pair<qint64, QString>> m_listedNotes;
    // Recent months, the newest first: stepping back and forth stays in memory.
    std::vector<Classified> m_months;
    StoreResult m_error;
    quint64 m_reads = 0;
    size_t m_rowsHint = 0;
    qsizetype m_notesHint = 0;
    // The read ahead under way (shared with its thread), and what its result
    // is posted to on this thread.
    std::shared_ptr<Ahead> m_ahead;
    std::thread m_aheadThread;
    std::unique_ptr<QObject> m_receiver;
    qint64 m_readAheadFrom = 1 << 20;
    size_t m_splitFrom = 16384;
    std::vector<Entry> m_secondHalf;
    bool m_readAheadTried = false;
};

} // namespace kelvarin
