#pragma once

#include "rules/datetime.h"
#include "rules/reminder.h"
#include "store/enginereader.h"
#include "store/rowset.h"
#include "store/storeerror.h"

#include <QByteArrayView>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

class QSqlError;
class QSqlQuery;
struct sqlite3;
struct sqlite3_stmt;

namespace kelvarin {

// What changeStamp() gives: equal stamps mean no row changed in between.
struct StoreStamp
{
    quint64 connection = 0; // counts the closings of the store's connection
    qint64 dataVersion = 0; // commits by other connections and processes
    qint64 changes = 0;     // rows changed through this connection

    bool operator==(const StoreStamp &) const = default;
};

// A place in the file's change log: the last entry read, and the schema it
// was read under (a log dropped and made again is another log).
struct ChangeLogPlace
{
    qint64 seq = 0;
    qint64 schema = 0;

    bool operator==(const ChangeLogPlace &) const = default;
};

// What rowChangesSince() gives.
struct RowChanges
{
    // Where the log ends now; nullopt when the file has no log.
    std::optional<ChangeLogPlace> place;
    // True when ids name every row changed since the place asked about;
    // false when the log cannot tell (trimmed past it, made anew, too many).
    bool known = false;
    std::vector<qint64> ids; // in the log's order, repeats possible
};

// The reminder database Zol.mdb in one data folder: creation from the template,
// the one connection, the numbered statements, backup and compaction.
// `now` is always a parameter (from a Clock); the engine's own clock is never used.
// Every instance has its own connection name, so several may be open at once.
// Use from one thread only (the user-interface thread).
class ReminderStore
{
public:
    explicit ReminderStore(QString dataFolder);
    ~ReminderStore();
    ReminderStore(const ReminderStore &) = delete;
    ReminderStore &operator=(const ReminderStore &) = delete;

    QString dataFolder() const { return m_dataFolder; }
    QString databasePath() const; // dataFolder + "/Zol.mdb"
    // The Qt SQL connection of open(), for the units that keep their own
    // tables in the same file (and the same transactions).
    QString connectionName() const { return m_connectionName; }
    bool databaseExists() const;

    // Makes the user's Zol.mdb as a compacted copy of `templateFile` (via a
    // temporary name, then put in place). Never replaces an existing Zol.mdb
    // and leaves nothing half-made behind on failure.
    StoreResult createDatabase(const QString &templateFile);

    // Writes an empty database with the current table layout to `path` (which
    // must not exist). The build uses it to make the program folder's template.
    static StoreResult writeTemplate(const QString &path);

    // Opens the connection. A file that is not one of our databases (not SQLite,
    // damaged, or without the table zol) is never written to: ForeignDatabase.
    // A file another program keeps locked past the busy timeout: Busy.
    StoreResult open();
    // The same open and checks straight on the engine, without Qt's database
    // driver, whose loading costs a short command more than its work. Such a
    // store serves migrate(), visitNotDoneBefore() and close() only; the
    // other statements need open().
    StoreResult openDirect();
    // How long a statement waits for another program's lock (5 s).
    void setBusyTimeout(int ms) { m_busyTimeoutMs = ms; }
    void close();
    bool isOpen() const;

    // Statements 1 and 2: adds ggant (0 for every existing reminder) to an old
    // table. True when the column was added; false, silently, when it was
    // already there or the statement failed. Also adds Rinvio (see putOff())
    // when missing; a table that cannot take it keeps working without put-offs.
    bool migrate();

    // Statement 4: the number of due, not done, not seen reminders.
    // -1 when the statement failed.
    int countDueNotSeen(DateTime now);
    // The tray's glance: how many reminders are due now (seen or not, put-off
    // ones left out), -1 when the statement failed; and the one that comes
    // due next after now, nullopt when none (or on failure: see lastError()).
    // Both range over the due index and read one row at most. The count
    // stops at `most` entries: a glance needs no exact figure past that, and
    // a hundred thousand due rows would cost each tick a walk of the index.
    int countDue(DateTime now, int most = std::numeric_limits<int>::max());
    std::optional<Reminder> nextToCome(DateTime now);
    static QStringList glanceStatements();
    // Whether the table holds any reminder at all (done ones too); nullopt
    // when the statement failed.
    std::optional<bool> hasReminders();
    // Statement 5: the due list, newest Data first (all fields).
    RowSet dueList(DateTime now);
    // Statement 5's rows and order without their texts, read from the due
    // index alone: what the alert window lists. Empty on failure (see
    // lastError()); requery() reads again.
    DueList dueRows(DateTime now);
    // The ID and Visto of each row of statement 5, in no particular order,
    // handed to visit: what the tick needs before its seen-marking. False
    // when the statement failed (see lastError()).
    bool visitDueMarks(DateTime now, const std::function<void(qint64 id, bool visto)> &visit);
    // Statement 6: marks seen every reminder with Data - ggant strictly before
    // now and not done.
    StoreResult markDueSeen(DateTime now);
    // The text of statement 4, 5 or 6 (empty for any other number) and of
    // visitDueMarks() and dueRows() on the current table, so their query
    // plans can be checked.
    static QString dueStatement(int number);
    static QString dueMarksStatement();
    static QString dueRowsStatement();
    // "Rimanda": the due reminder is left out of the due statements until
    // `until`, and is unseen so that it alerts again then. Its Data, kind and
    // notice stay as they are. Statements 9 and 10 and an editor's change of
    // Data end a put-off. Changes nothing for a done or unknown reminder.
    StoreResult putOff(qint64 id, DateTime until);
    // The moment the reminder is put off to; nullopt when it is not put off.
    std::optional<DateTime> putOffUntil(qint64 id);
    // Statement 8: deletes every done one-off ("Singolo"); done recurring
    // reminders stay.
    StoreResult purgeDoneOneOffs();
    // Statement 9: a ticked one-off: done, not seen.
    StoreResult markDone(qint64 id);
    // Statement 10: a ticked recurring reminder moves to `next`: not done, not seen.
    StoreResult moveToDate(qint64 id, DateTime next);
    // Statement 11: the editor's list, newest first.
    EditorListSet editorList();
    // Statement 12: the whole table sorted by Data descending, and single-row
    // writes. insertReminder returns the generated ID (r.id is ignored).
    RowSet allReminders();
    // The same order read a few rows at a time over the index zol_by_date,
    // never the whole table: up to `limit` rows after `from` (from the first
    // row when none) in that order, or, with `forward` false, up to `limit`
    // rows before it, nearest first (from the last row when none). Nullopt
    // when a statement failed (see lastError()).
    std::optional<QList<Reminder>> editorRows(std::optional<EditorPlace> from, bool forward,
                                              int limit);
    // Statement 11's rows after `from` (from the first when none), as editorRows().
    std::optional<QList<EditorListRow>> editorListAfter(std::optional<EditorPlace> from, int limit);
    // The statements of editorRows() and editorListAfter(), so their query
    // plans can be checked.
    static QStringList editorOrderStatements();
    // How many reminders the table holds; -1 when the statement failed.
    int reminderCount();
    // Rows read by the reads of many rows since the store was made: what a
    // window costs in proportion to the table.
    qint64 rowsRead() const { return m_rowsRead; }
    std::optional<qint64> insertReminder(const Reminder &r);
    StoreResult updateReminder(const Reminder &r); // by r.id
    StoreResult deleteReminder(qint64 id);
    // Statement 13: every not-done reminder, latest time of day first.
    RowSet notDoneByTimeOfDay();
    // The same rows and order (ties by ID), only those stored before end:
    // later rows cannot fall on an earlier day, so a month view need not read them.
    RowSet notDoneByTimeOfDayBefore(DateTime end);
    // The rows of notDoneByTimeOfDayBefore(end) in the order of their ID (the
    // time-of-day order is the caller's, by timeOfDayRank() of
    // rules/timeofday.h), each handed to
    // visit without becoming a Reminder: a listing over a large table keeps
    // only what it shows. False when the statement failed (see lastError()).
    bool visitNotDoneBefore(DateTime end,
                            const std::function<void(const ReminderRowView &)> &visit);
    // Every not-done row in the order of their ID with what a month view
    // classifies by (ID, Data, Tipo, GgIniziale): no note (noteIsNull), and
    // Visto and ggant left at their defaults. False when the statement failed.
    // The connection keeps reading through a memory map afterwards.
    bool visitNotDoneWithoutNotes(const std::function<void(const ReminderRowView &)> &visit);
    // The same read on a read-only connection of its own to the file at path,
    // opened and closed here, so that it can run on another thread while the
    // store goes on; place is where the change log ended when the rows were
    // read (nullopt without a log). cancelled ends the read (and a wait for
    // a writer) early, as a failure. expect, if set, is told before the
    // first row how many rows the table has (at least as many as visited).
    static StoreResult visitNotDoneApart(const QString &path,
                                         std::optional<ChangeLogPlace> *place,
                                         const std::function<void(const ReminderRowView &)> &visit,
                                         const std::atomic<bool> &cancelled,
                                         const std::function<void(qint64)> &expect = {});
    // The rows ids[i] that are there and not done, each handed to visit as
    // visitNotDoneWithoutNotes() hands them. False when a statement failed.
    bool visitNotDoneById(const std::vector<qint64> &ids,
                          const std::function<void(const ReminderRowView &)> &visit);
    // The rows whose not-done view (ID, Data, Note, Tipo, Fatto, GgIniziale)
    // a write changed since `since`, by any connection, from the log the
    // file keeps; without `since`, only where the log ends now. More than
    // `most` entries are not read: known is false then. Nullopt when a
    // statement failed.
    std::optional<RowChanges> rowChangesSince(std::optional<ChangeLogPlace> since, size_t most);
    // The notes of the rows ids[i], each handed to visit with i (null for a
    // NULL note); a row that is no longer there is left out. Valid during the
    // call only. False when a statement failed.
    bool visitNotes(const std::vector<qint64> &ids,
                    const std::function<void(size_t i, QByteArrayView note, bool isNull)> &visit);
    // One reminder by ID; nullopt when there is none.
    std::optional<Reminder> reminder(qint64 id);

    // Adds the column UID (the identity of a reminder in an iCalendar file)
    // and its unique index when missing, and draws the database's UID prefix
    // once. Rows written by the program itself keep the column empty: their
    // UID is the prefix and their ID (rowUid()). Busy when another process
    // holds the file locked.
    StoreResult migrateUid();
    // A row's UID: the stored one, else the prefix, the ID and "@kelvarin".
    // Needs migrateUid().
    QString rowUid(qint64 id, const QString &stored) const;
    // The not-done reminders (Data ascending, then ID) with their UID;
    // needs migrateUid().
    std::optional<QList<std::pair<Reminder, QString>>> notDoneWithUid();
    // The same rows in the order of their ID, each handed to visit as it is
    // read (visit returns false to stop): an export of a large table never
    // holds it whole. False when the statement failed or visit stopped.
    bool visitNotDoneWithUid(const std::function<bool(const Reminder &, const QString &)> &visit);
    // The earliest Data of the not-done rows; nullopt when there is none or
    // the statement failed (see lastError()).
    std::optional<DateTime> firstNotDoneDate();
    // True when a row (done or not) has uid, stored or its own (rowUid());
    // nullopt when the statement failed. Needs migrateUid().
    std::optional<bool> uidExists(const QString &uid);
    // As insertReminder, with the row's UID.
    std::optional<qint64> insertReminder(const Reminder &r, const QString &uid);

    // One write transaction around several statements (an import that is
    // written whole or not at all).
    StoreResult beginTransaction();
    StoreResult commit();
    void rollback();

    // Writes a new backup generation into `folder`: a compacted copy of the
    // live database as "Zol Backup.mdb.part", checked (integrity, row count);
    // then deletes "Zol Backup 2.mdb", renames "Zol Backup.mdb" to it and the
    // copy to "Zol Backup.mdb". A failure before the copy checks out leaves
    // both generations as they were. Works whether the connection is open or
    // not; the live file is only read.
    StoreResult backupDatabase(const QString &folder);

    // Compacts the live database through "Zol_nw.mdb" (a leftover is deleted
    // first) and puts the result in place by an atomic rename onto the file a
    // linked Zol.mdb points at (the link stays), so a live
    // Zol.mdb with every reminder exists at every moment. The connection is
    // closed for the duration and reopened (if it was open) afterwards, also
    // on failure. Snapshots need no reopening; re-query them as usual.
    StoreResult compact();

    // Removes what a compaction, a creation or a backup that was cut off
    // leaves: their copies ("Zol_nw.mdb" next to Zol.mdb and next to its
    // target when it is a link, "Zol Backup.mdb.part" in the data folder and
    // in backupFolder) with their journals. Never the live database or a
    // finished backup. Call at start, once the instance lock is held.
    void removeLeftovers(const QString &backupFolder = {});

    // Cheap enough for every tick: changes whenever a row may have changed,
    // by this store, another connection or another process (kelvarinctl), or
    // when the connection was closed and opened again (a compaction). Leaves
    // lastError() alone; nullopt when the store is not open.
    std::optional<StoreStamp> changeStamp();

    // The error of the last statement run; ok when it succeeded. A snapshot
    // whose statement failed is empty, and this tells it from "no rows".
    StoreResult lastError() const { return m_lastError; }
    // Rows changed by the last statement that changes rows (the purge's count).
    int lastRowsAffected() const { return m_rowsAffected; }

    // Called for each row of the reminders this connection inserts, changes
    // or deletes (not other connections' or programs' writes), from inside
    // the statement: it must only take note.
    void setChangeObserver(std::function<void()> observer);

private:
    // The one way a statement goes to Qt's connection: lastError reset, the
    // statement prepared with its values bound in order; nullopt, with
    // lastError set, when the store is closed or the engine refuses it.
    std::optional<QSqlQuery> prepare(const QString &sql, const QVariantList &binds = {});
    // The same for a due statement, whose :now may stand more than once.
    std::optional<QSqlQuery> prepareAt(const QString &sql, DateTime now);
    // Runs a prepared statement; false, with lastError set, when it failed.
    bool run(QSqlQuery &q);
    // Runs a prepared statement that changes rows (lastRowsAffected()).
    StoreResult change(std::optional<QSqlQuery> q);
    // The one number a count statement gives; -1, with lastError set, on failure.
    int count(std::optional<QSqlQuery> q);
    StoreResult exec(const QString &sql, const QVariantList &binds);
    // The engine under the open connection (openDirect()'s or Qt's), for the
    // reads of many rows; nullptr, with lastError set, when none is open.
    sqlite3 *engine();
    // Runs sql (one parameter: an ID) for each of ids in one read
    // transaction; visit gets the index in ids of each row found.
    // Maps the file for Qt's connection's reads from now on (see the .cpp).
    void keepMap(sqlite3 *db);
    bool visitById(const char *sql, const std::vector<qint64> &ids,
                   const std::function<void(size_t i, sqlite3_stmt *row)> &visit);
    // Reminder rows read straight from the engine. rowsHint, when given,
    // sizes the list from the last read of the same statement.
    std::optional<QList<Reminder>> selectReminders(const QString &sql,
                                                   const QVariantList &binds = {},
                                                   qsizetype *rowsHint = nullptr);
    std::optional<QList<EditorListRow>> selectEditorList(const QString &sql,
                                                         const QVariantList &binds = {});
    // Up to limit rows of the editor's order from a place on (editorRows()),
    // each statement read by `read`.
    template <typename Row, typename Read>
    std::optional<QList<Row>> readEditorOrder(const QString &select,
                                              std::optional<EditorPlace> from, bool forward,
                                              int limit, Read read);
    StoreResult fail(StoreError error, const QString &detail);
    // A missing file, or one that is not SQLite, before any engine opens it.
    StoreResult refuseBeforeOpening(const QString &path);
    StoreResult failStatement(const QSqlError &error);
    // Zol.mdb with every link resolved: the file the data really lives in.
    QString livePath() const;

    QString m_dataFolder;
    QString m_connectionName;
    StoreResult m_lastError;
    QString m_uidPrefix; // set by migrateUid()
    qsizetype m_directRowsHint = 0;
    qsizetype m_dueRowsHint = 0; // dueRows() as many as last time
    int m_rowsAffected = 0;
    qint64 m_rowsRead = 0;
    int m_busyTimeoutMs = 5000;
    quint64 m_closings = 0; // see changeStamp()
    bool m_hasPutOff = false; // the table has Rinvio (see putOff())
    sqlite3 *m_engine = nullptr; // openDirect()'s connection
    bool m_mapKept = false;      // see keepMap()
    bool m_rowFunction = false;  // its SQL function is registered on the connection
    // What visitNotDoneWithoutNotes() hands each row to, while it runs.
    const std::function<void(const ReminderRowView &)> *m_rowVisit = nullptr;
    std::function<void()> m_changeObserver;
    void watchChanges();
};

// True when the first 16 bytes of `path` are the SQLite header. A missing,
// short or foreign file gives false, as does anything but a regular file
// (a FIFO is never opened for reading).
bool hasSqliteHeader(const QString &path);

} // namespace kelvarin
