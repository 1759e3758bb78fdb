#include "store/reminderstore.h"

#include "rules/systemerror.h"
#include "store/datafolder.h"
#include "rules/timeofday.h"
#include "store/enginereader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace kelvarin {

using namespace Qt::StringLiterals;

namespace {

// The table's layout. Booleans are 0/1; Data is the shared date-time serial.
const QString kCreateTable = u"CREATE TABLE zol ("
                             "ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "Data REAL NOT NULL, "
                             "Note TEXT, "
                             "Tipo TEXT NOT NULL DEFAULT 'Singolo' CHECK (length(Tipo) <= 50), "
                             "Visto INTEGER NOT NULL DEFAULT 0 CHECK (Visto IN (0, 1)), "
                             "Fatto INTEGER NOT NULL DEFAULT 0 CHECK (Fatto IN (0, 1)), "
                             "GgIniziale INTEGER CHECK (GgIniziale BETWEEN 1 AND 31), "
                             "ggant INTEGER NOT NULL DEFAULT 0 CHECK (ggant BETWEEN 0 AND 255), "
                             "Rinvio REAL)"_s;

// A due reminder put off ("Rimanda") is left out of the due rows until the
// moment in Rinvio; its Data and kind stay as they are. NULL: not put off.
const QString kAddPutOff = u"ALTER TABLE zol ADD COLUMN Rinvio REAL"_s;

// Serves the due rule: the rows not done, ordered by the moment they come due,
// so the due statements read the due rows and no others. The columns after the
// key let the count and the seen-marking decide from the index alone, without
// reading each due row from the table.
const QString kDueIndexName = u"zol_due_from"_s;
const QString kCreateDueIndex =
    u"CREATE INDEX IF NOT EXISTS zol_due_from ON zol (Data - ggant, Visto, Fatto, Data, ggant, "
    "Rinvio) WHERE NOT Fatto"_s;
// The same for a table that cannot be given Rinvio (a read-only file).
const QString kCreateDueIndexWithoutPutOff =
    u"CREATE INDEX IF NOT EXISTS zol_due_from ON zol (Data - ggant, Visto, Fatto, Data, ggant) "
    "WHERE NOT Fatto"_s;
// The earlier index ranged on Data alone and walked every row up to 256 days ahead.
const QString kOldDueIndexName = u"zol_due"_s;
// Serves the editor's order (Data descending, then ID: the index's entries
// end in the row's ID), so the editor and its grid read the rows they show
// and no others.
const QString kOrderIndexName = u"zol_by_date"_s;
const QString kCreateOrderIndex = u"CREATE INDEX IF NOT EXISTS zol_by_date ON zol (Data DESC)"_s;

// The rows whose not-done view changed, kept by the file itself: a writer of
// any kind (this program, kelvarinctl, the sync, another SQLite client) adds
// the IDs it touches, so a reader holding the not-done rows reads those rows
// again instead of the table. Only the columns such a reader holds: the
// seen-marking of every due row (Visto) adds nothing, nor do done rows that
// stay done (the purge). AUTOINCREMENT: a seq is never handed out twice.
const QString kLogTable = u"zol_log"_s;
const QStringList kCreateLog = {
    u"CREATE TABLE IF NOT EXISTS zol_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
    "ID INTEGER NOT NULL)"_s,
    u"CREATE TRIGGER IF NOT EXISTS zol_log_insert AFTER INSERT ON zol WHEN NOT new.Fatto "
    "BEGIN INSERT INTO zol_log (ID) VALUES (new.ID); END"_s,
    u"CREATE TRIGGER IF NOT EXISTS zol_log_delete AFTER DELETE ON zol WHEN NOT old.Fatto "
    "BEGIN INSERT INTO zol_log (ID) VALUES (old.ID); END"_s,
    u"CREATE TRIGGER IF NOT EXISTS zol_log_update "
    "AFTER UPDATE OF ID, Data, Note, Tipo, Fatto, GgIniziale ON zol "
    "WHEN NOT old.Fatto OR NOT new.Fatto "
    "BEGIN INSERT INTO zol_log (ID) VALUES (new.ID); "
    "INSERT INTO zol_log (ID) SELECT old.ID WHERE old.ID <> new.ID; END"_s,
    // A first entry of its own (no reminder has ID 0): a place taken before
    // any write is then an entry too, found again as any other.
    u"INSERT INTO zol_log (ID) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM zol_log)"_s};
const QStringList kLogParts = {u"zol_log"_s, u"zol_log_insert"_s, u"zol_log_delete"_s,
                               u"zol_log_update"_s};
// The log is trimmed at an open once it holds twice this many entries; a
// reader further behind reads the table again.
constexpr qint64 kLogKept = 20'000;

// The connection's page cache, 32 MB at most (see checkOpened()).
constexpr const char *kCacheSize = "PRAGMA cache_size = -32768";

const QString kColumns = u"ID, Data, Note, Tipo, Visto, Fatto, GgIniziale, ggant"_s;

// Statement catalogue. Every value is a bound parameter.
// 1, 2: migration of a table without ggant.
const QString kSql1 = u"ALTER TABLE zol ADD COLUMN ggant INTEGER NOT NULL DEFAULT 0 "
                      "CHECK (ggant BETWEEN 0 AND 255)"_s;
const QString kSql2 = u"UPDATE zol SET ggant = 0"_s;
// 3 and 7 are never sent. 4, 5 and 6 range over the index zol_due_from: their
// "(Data - ggant)" and "NOT Fatto" are the index's own expression and condition.
// Each due statement leaves out the rows put off past now; Rinvio is in the
// index, so the count and the reduced read still need nothing else.
const QString kPutOffOver = u" AND (Rinvio IS NULL OR Rinvio <= :now)"_s;
const QString kPutOffOverStrictly = u" AND (Rinvio IS NULL OR Rinvio < :now)"_s;
// 4: due, not done, not seen (only the count is used).
const QString kSql4 = u"SELECT count(*) FROM zol WHERE (Data - ggant) <= :now AND NOT Fatto "
                      "AND NOT Visto"_s;
// 5: the due list, newest Data first.
const QString kSql5Where = u" FROM zol WHERE (Data - ggant) <= :now AND NOT Fatto"_s;
// "+Data": the order is not taken from zol_by_date, which would walk the
// whole table in date order instead of ranging over the due rows.
const QString kSql5Order = u" ORDER BY +Data DESC, ID"_s;
// 5 reduced to what the tick decides before its seen-marking: ID and Visto
// of the due rows, read from the index alone.
const QString kSql5Marks =
    u"SELECT ID, Visto FROM zol WHERE (Data - ggant) <= :now AND NOT Fatto"_s;
// 5 without the texts, all from the index: the list the alert window keeps.
// Ordered by the caller (kSql5Order in memory): a sort in the engine holds
// the rows once more.
const QString kSql5Rows =
    u"SELECT ID, Data, ggant, Visto, Fatto FROM zol WHERE (Data - ggant) <= :now AND NOT Fatto"_s;
// The tray's count and next reminder, over the same index.
const QString kDueFrom = u" FROM zol WHERE (Data - ggant) <= :now AND NOT Fatto"_s;
// The due rows counted up to `most`: the count stops where the LIMIT does.
QString dueCountStatement(bool withPutOff, int most)
{
    return u"SELECT count(*) FROM (SELECT 1"_s % kDueFrom %
           (withPutOff ? kPutOffOver : QString()) % u" LIMIT %1)"_s.arg(qMax(most, 0));
}
const QString kNextToCome = u"SELECT "_s % kColumns %
                            u" FROM zol WHERE (Data - ggant) > :now AND NOT Fatto "
                            "ORDER BY (Data - ggant) LIMIT 1"_s;
// 6: mark seen; strictly before now. Rows already seen are skipped: same effect.
const QString kSql6 = u"UPDATE zol SET Visto = 1 WHERE (Data - ggant) < :now AND NOT Fatto "
                      "AND NOT Visto"_s;
// Puts a due reminder off: unseen, so that it alerts again when it comes back.
const QString kPutOff = u"UPDATE zol SET Rinvio = :until, Visto = 0 WHERE ID = :id AND NOT Fatto"_s;
const QString kSelectPutOff = u"SELECT Rinvio FROM zol WHERE ID = :id"_s;
// 8: purge done one-offs (text compared without case, as the original engine did).
const QString kSql8 = u"DELETE FROM zol WHERE Tipo = 'Singolo' COLLATE NOCASE AND Fatto"_s;
// 9: tick a one-off. A tick also ends a put-off.
const QString kSql9 = u"UPDATE zol SET Fatto = 1, Visto = 0 WHERE ID = :id"_s;
const QString kSql9PutOff = u"UPDATE zol SET Fatto = 1, Visto = 0, Rinvio = NULL WHERE ID = :id"_s;
// 10: move a recurring reminder to its next date.
const QString kSql10 = u"UPDATE zol SET Fatto = 0, Visto = 0, Data = :data WHERE ID = :id"_s;
const QString kSql10PutOff =
    u"UPDATE zol SET Fatto = 0, Visto = 0, Data = :data, Rinvio = NULL WHERE ID = :id"_s;
// 11: the editor's list; Memos is " " for no note, else cut to 255 + "..." from 255 on.
const QString kSql11 = u"SELECT ID, Data, "
                       "CASE WHEN Note IS NULL THEN ' ' "
                       "WHEN length(Note) < 255 THEN Note "
                       "ELSE substr(Note, 1, 255) || '...' END AS Memos, "
                       "Tipo, ggant FROM zol ORDER BY Data DESC, ID"_s;
// 12: the editor's table.
const QString kSql12Select = u"SELECT "_s % kColumns % u" FROM zol ORDER BY Data DESC, ID"_s;
// 11 and 12 from a place on, over zol_by_date. A place is a row's Data and ID:
// first the rows of the same Data past its ID, then the rows beyond its Data.
// Two searches of the index, however many rows share a date.
const QString kSql11Columns = u"SELECT ID, Data, "
                              "CASE WHEN Note IS NULL THEN ' ' "
                              "WHEN length(Note) < 255 THEN Note "
                              "ELSE substr(Note, 1, 255) || '...' END AS Memos, "
                              "Tipo, ggant FROM zol"_s;
QString editorOrderSql(const QString &select, bool forward, int part)
{
    switch (part) {
    case 0: // from the first (or the last) row
        return select % (forward ? u" ORDER BY Data DESC, ID LIMIT ?"_s
                                 : u" ORDER BY Data, ID DESC LIMIT ?"_s);
    case 1: // the same Data
        return select % (forward ? u" WHERE Data = ? AND ID > ? ORDER BY ID LIMIT ?"_s
                                 : u" WHERE Data = ? AND ID < ? ORDER BY ID DESC LIMIT ?"_s);
    default: // beyond it
        return select % (forward ? u" WHERE Data < ? ORDER BY Data DESC, ID LIMIT ?"_s
                                 : u" WHERE Data > ? ORDER BY Data, ID DESC LIMIT ?"_s);
    }
}
const QString kSql12Insert = u"INSERT INTO zol (Data, Note, Tipo, Visto, Fatto, GgIniziale, ggant) "
                             "VALUES (:data, :note, :tipo, :visto, :fatto, :gg, :ggant)"_s;
const QString kSql12Update = u"UPDATE zol SET Data = :data, Note = :note, Tipo = :tipo, "
                             "Visto = :visto, Fatto = :fatto, GgIniziale = :gg, ggant = :ggant "
                             "WHERE ID = :id"_s;
// A new date ends a put-off (to the millisecond: the editor writes back the
// date it read). The CASE sees the row's old Data.
const QString kSql12UpdatePutOff =
    u"UPDATE zol SET Rinvio = CASE WHEN abs(Data - :same) < 0.000000005 THEN Rinvio END, "
    "Data = :data, Note = :note, Tipo = :tipo, "
    "Visto = :visto, Fatto = :fatto, GgIniziale = :gg, ggant = :ggant "
    "WHERE ID = :id"_s;
const QString kSql12Delete = u"DELETE FROM zol WHERE ID = :id"_s;
// 13: not done, latest time of day first (the fraction of the serial; negative
// serials carry the time as a positive fraction). The order is applied by
// timeOfDayFirst(): an expression sort in the engine costs more than the
// read itself, and the month view runs this at every step.
const QString kSql13 = u"SELECT "_s % kColumns % u" FROM zol NOT INDEXED WHERE NOT Fatto"_s;
// 13 limited to rows stored before a bound. Most rows pass the bound, so a
// plain scan beats the due index, and the caller sorts (see below).
const QString kSql13Before = u"SELECT "_s % kColumns %
                             u" FROM zol NOT INDEXED WHERE NOT Fatto AND Data < :end ORDER BY ID"_s;

// What the month view classifies by; the notes are read for the rows a day
// lists. Fatto is known to be 0, Visto and ggant are not needed. Each row is
// handed to a function of ours inside the engine's scan, which costs less
// than stepping out with a result row for each; the scan of the table goes
// in the order of ID (the caller checks it).
const char kMonthRowFunction[] = "kelvarin_month_row";
const char kNotDoneWithoutNotes[] = "SELECT count(kelvarin_month_row(ID, Data, Tipo, GgIniziale)) "
                                    "FROM zol NOT INDEXED WHERE NOT Fatto";
const char kNoteOf[] = "SELECT Note FROM zol WHERE ID = ?";
const char kNotDoneById[] = "SELECT Data, Tipo, GgIniziale FROM zol WHERE ID = ? AND NOT Fatto";
// From the entry at the place on: the first row tells whether it is still kept.
const char kLogSince[] = "SELECT seq, ID FROM zol_log WHERE seq >= ? ORDER BY seq LIMIT ?";

const QString kSelectOne = u"SELECT "_s % kColumns % u" FROM zol WHERE ID = :id"_s;

// The identity of an imported or exported reminder. A unique index, so that
// importing the same file twice cannot store one event twice.
const QString kAddUid = u"ALTER TABLE zol ADD COLUMN UID TEXT"_s;
const QString kCreateUidIndex =
    u"CREATE UNIQUE INDEX IF NOT EXISTS zol_uid ON zol (UID) WHERE UID IS NOT NULL"_s;
const QString kSelectNotDoneWithUid =
    u"SELECT "_s % kColumns % u", UID FROM zol WHERE NOT Fatto ORDER BY +Data, ID"_s;
// A row without a stored UID is known by the database's prefix and its ID
// (IDs are never reused), so an export writes nothing to give rows their
// identity. The prefix is drawn once per database.
const QString kCreateUidPrefix =
    u"CREATE TABLE IF NOT EXISTS zol_uid_prefix (prefix TEXT NOT NULL)"_s;
const QString kInsertUidPrefix = u"INSERT INTO zol_uid_prefix (prefix) SELECT :prefix "
                                 "WHERE NOT EXISTS (SELECT 1 FROM zol_uid_prefix)"_s;
const QString kSelectUidPrefix = u"SELECT prefix FROM zol_uid_prefix LIMIT 1"_s;
const QString kDerivedUidExists = u"SELECT 1 FROM zol WHERE ID = :id AND UID IS NULL"_s;
constexpr QLatin1StringView kUidDomain("@kelvarin");
// The export's read: in the table's order, which needs no sort of the whole
// table in memory; the first date comes from its own query.
const QString kVisitNotDoneWithUid =
    u"SELECT "_s % kColumns % u", UID FROM zol WHERE NOT Fatto ORDER BY ID"_s;
// "+Data" here and in notDoneWithUid: the not-done rows are read from the due
// index, not the done ones too through zol_by_date.
const QString kFirstNotDone = u"SELECT min(+Data) FROM zol WHERE NOT Fatto"_s;
const QString kUidExists = u"SELECT 1 FROM zol WHERE UID = :uid LIMIT 1"_s;
const QString kInsertWithUid =
    u"INSERT INTO zol (Data, Note, Tipo, Visto, Fatto, GgIniziale, ggant, UID) "
    "VALUES (:data, :note, :tipo, :visto, :fatto, :gg, :ggant, :uid)"_s;

// The text of due statement 4, 5 or 6, or of the reduced reads (0: ID and
// Visto; -5: the list without texts), for a table with or without Rinvio.
QString dueSql(int number, bool putOff)
{
    const QString over = putOff ? kPutOffOver : QString();
    switch (number) {
    case 0:
        return kSql5Marks % over;
    case -5:
        return kSql5Rows % over;
    case 4:
        return kSql4 % over;
    case 5:
        return u"SELECT "_s % kColumns % kSql5Where % over % kSql5Order;
    case 6:
        return kSql6 % (putOff ? kPutOffOverStrictly : QString());
    default:
        return {};
    }
}

// Why an open failed, from what its check found.
StoreError openError(bool busy, bool foreign)
{
    return busy      ? StoreError::Busy
           : foreign ? StoreError::ForeignDatabase
                     : StoreError::CannotOpen;
}

// Callers add the file's path to the message themselves.
const QString kNotSqlite = u"il file non è un database SQLite (o non è un file)"_s;

QString newConnectionName()
{
    static std::atomic<int> counter{0};
    return u"kelvarin_store_"_s % QString::number(++counter);
}

QVariant nullable(const QString &s)
{
    return s.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

bool syncPath(const QString &path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QString errnoText()
{
    return lastSystemErrorText();
}

// A connection that lives for one operation.
class TempConnection
{
public:
    TempConnection(const QString &path, bool readOnly) : m_name(newConnectionName())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        db.setDatabaseName(path);
        if (readOnly)
            db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        m_ok = db.open();
        if (!m_ok)
            m_error = db.lastError().text();
    }
    ~TempConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    TempConnection(const TempConnection &) = delete;
    TempConnection &operator=(const TempConnection &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    bool m_ok = false;
    QString m_error;
};

// The statements of the open check on Qt's connection; EngineStatement is
// their twin straight on the engine (a short command opens without Qt's driver).
class QtStatement
{
public:
    QtStatement(const QSqlDatabase &db, bool forwardOnly) : m_q(db)
    {
        if (forwardOnly)
            m_q.setForwardOnly(true);
    }
    bool exec(const QString &sql) { return m_q.exec(sql); }
    bool next() { return m_q.next(); }
    qint64 integer(int column) const { return m_q.value(column).toLongLong(); }
    QString text(int column) const { return m_q.value(column).toString(); }
    void finish() { m_q.finish(); }
    bool failed() const { return m_q.lastError().isValid(); }
    QString errorText() const { return m_q.lastError().text(); }
    bool busy() const { return isBusy(m_q.lastError()); }

private:
    QSqlQuery m_q;
};

QtStatement statementOn(const QSqlDatabase &db, bool forwardOnly = false)
{
    return QtStatement(db, forwardOnly);
}

EngineStatement statementOn(sqlite3 *db, bool forwardOnly = false)
{
    return EngineStatement(db, forwardOnly);
}

template <typename Db>
QString schemaProblem(const Db &db, bool *hasGgant = nullptr, bool *busy = nullptr);

// The full check, which reads every page: "ok" from quick_check and a table zol
// with the columns every statement needs. Run before a backup or a compaction
// copies the file, and on the template.
QString checkDatabase(const QSqlDatabase &db, bool *busy = nullptr)
{
    QSqlQuery q(db);
    if (!q.exec(u"PRAGMA quick_check"_s) || !q.next()) {
        if (busy)
            *busy = isBusy(q.lastError());
        return q.lastError().text();
    }
    const QString verdict = q.value(0).toString();
    if (verdict != u"ok")
        return verdict;
    q.finish();
    return schemaProblem(db);
}

// The check at every open, whose cost does not grow with the file: the schema
// (page 1), the file's length against the page count of its header (a file cut
// short), and the path from the root to each end of the table and of the due
// index. Damage deeper inside shows as a failing statement and stops the next
// backup or compaction, which run the full check.
template <typename Db> QString openCheck(const Db &db, const QString &path, bool *busy)
{
    bool hasGgant = false;
    const QString schema = schemaProblem(db, &hasGgant, busy);
    if (!schema.isEmpty())
        return schema;
    auto q = statementOn(db, true);
    auto failed = [&q, busy] {
        if (busy)
            *busy = q.busy();
        return q.errorText();
    };
    auto number = [&q](const QString &sql, qint64 *out) {
        if (!q.exec(sql) || !q.next())
            return false;
        *out = q.integer(0);
        q.finish();
        return true;
    };
    qint64 pageSize = 0;
    qint64 pageCount = 0;
    if (!number(u"PRAGMA page_size"_s, &pageSize) || !number(u"PRAGMA page_count"_s, &pageCount))
        return failed();
    // A journal in WAL mode holds pages the main file does not have yet.
    QString journal;
    if (q.exec(u"PRAGMA journal_mode"_s) && q.next())
        journal = q.text(0).toLower();
    q.finish();
    if (journal != u"wal" && QFileInfo(path).size() < pageSize * pageCount)
        return u"il file è più corto di quanto dichiara la sua intestazione"_s;
    QStringList ends = {u"SELECT * FROM zol ORDER BY ID LIMIT 1"_s,
                        u"SELECT * FROM zol ORDER BY ID DESC LIMIT 1"_s};
    if (hasGgant) // else the migration has yet to add it
        ends << u"SELECT min(Data - ggant) FROM zol WHERE NOT Fatto"_s
             << u"SELECT max(Data - ggant) FROM zol WHERE NOT Fatto"_s;
    for (const QString &sql : std::as_const(ends)) {
        if (!q.exec(sql))
            return failed();
        while (q.next()) {
        }
        if (q.failed())
            return failed();
        q.finish();
    }
    return {};
}

// A table zol with the columns every statement needs (ggant may be missing:
// the migration adds it). Reading it parses the whole schema.
template <typename Db> QString schemaProblem(const Db &db, bool *hasGgant, bool *busy)
{
    auto q = statementOn(db);
    if (!q.exec(u"PRAGMA table_info(zol)"_s)) {
        if (busy)
            *busy = q.busy();
        return q.errorText();
    }
    QSet<QString> columns;
    while (q.next())
        columns.insert(q.text(1).toLower());
    for (const QString &c :
         {u"id"_s, u"data"_s, u"note"_s, u"tipo"_s, u"visto"_s, u"fatto"_s, u"gginiziale"_s}) {
        if (!columns.contains(c))
            return u"manca la tabella zol o la colonna "_s % c;
    }
    if (hasGgant)
        *hasGgant = columns.contains(u"ggant"_s);
    return {};
}

// The engine's words when a first read finds the file locked by another
// connection past the busy timeout; empty otherwise (also for damage, which
// the full check reports).
template <typename Db> QString lockedByAnother(const Db &db)
{
    auto q = statementOn(db);
    if (q.exec(u"PRAGMA schema_version"_s))
        return {};
    return q.busy() ? q.errorText() : QString();
}

bool vacuumInto(const QSqlDatabase &db, const QString &target, QString *error)
{
    QSqlQuery q(db);
    if (!q.prepare(u"VACUUM INTO :target"_s)) {
        *error = q.lastError().text();
        return false;
    }
    q.bindValue(u":target"_s, target);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

qint64 rowCount(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(u"SELECT count(*) FROM zol"_s) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Makes the due index and the editor's order index on a database that lacks
// them (once: the schema is looked at first, so later opens write nothing)
// and drops the earlier due index. Only speeds up: a read-only file, or a
// table still without ggant, works without.
template <typename Db> void updateDueIndex(const Db &db, bool hasPutOff)
{
    auto q = statementOn(db, true);
    QHash<QString, QString> indexes;
    if (!q.exec(u"SELECT name, sql FROM sqlite_master WHERE type = 'index'"_s))
        return;
    while (q.next())
        indexes.insert(q.text(0), q.text(1));
    q.finish();
    if (indexes.contains(kOldDueIndexName))
        q.exec(u"DROP INDEX "_s % kOldDueIndexName);
    if (!indexes.contains(kOrderIndexName))
        q.exec(kCreateOrderIndex);
    // An index made before the table had Rinvio is made again with it.
    const auto current = indexes.constFind(kDueIndexName);
    if (current != indexes.cend() && hasPutOff &&
        !current->contains(u"Rinvio"_s, Qt::CaseInsensitive))
        q.exec(u"DROP INDEX "_s % kDueIndexName);
    else if (current != indexes.cend())
        return;
    q.exec(hasPutOff ? kCreateDueIndex : kCreateDueIndexWithoutPutOff);
}

// True when the file has the log and all its triggers.
template <typename Db> bool hasChangeLog(const Db &db)
{
    auto q = statementOn(db, true);
    if (!q.exec(u"SELECT count(*) FROM sqlite_master WHERE name IN ('"_s %
                kLogParts.join(u"', '"_s) % u"')"_s) ||
        !q.next())
        return false;
    return q.integer(0) == kLogParts.size();
}

// Gives the file the change log once (later opens only look), and trims it
// when it has grown. Only speeds up: a read-only file works without, its
// readers read the table again at every change.
template <typename Db> void updateChangeLog(const Db &db)
{
    if (!hasChangeLog(db)) {
        auto q = statementOn(db, true);
        if (!q.exec(u"SAVEPOINT change_log"_s))
            return;
        bool made = true;
        for (const QString &sql : kCreateLog)
            made = made && q.exec(sql);
        // All of it or nothing: a log without one of its triggers would miss changes.
        q.exec(made ? u"RELEASE change_log"_s : u"ROLLBACK TO change_log"_s);
        if (!made)
            q.exec(u"RELEASE change_log"_s);
        return;
    }
    auto q = statementOn(db, true);
    if (!q.exec(u"SELECT min(seq), max(seq) FROM zol_log"_s) || !q.next())
        return;
    const qint64 first = q.integer(0);
    const qint64 last = q.integer(1);
    q.finish();
    if (last - first >= 2 * kLogKept)
        q.exec(u"DELETE FROM zol_log WHERE seq <= "_s % QString::number(last - kLogKept));
}

// True when the table zol has the column (the schema is parsed already).
template <typename Db> bool hasColumn(const Db &db, const QString &name)
{
    auto q = statementOn(db);
    if (!q.exec(u"PRAGMA table_info(zol)"_s))
        return false;
    bool found = false;
    while (q.next())
        found = found || q.text(1).compare(name, Qt::CaseInsensitive) == 0;
    return found;
}

// What open() and openDirect() do once the file is open: a file another
// process keeps locked is not a damaged one, and is said apart so nobody
// restores an old backup over a good file.
template <typename Db>
QString checkOpened(const Db &db, const QString &path, bool *busy, bool *foreign, bool *hasPutOff)
{
    // Straight on the engine the reads share one read transaction: each
    // statement alone takes and gives back the file's lock.
    if constexpr (std::is_same_v<Db, sqlite3 *>)
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    QString problem = lockedByAnother(db);
    const bool locked = !problem.isEmpty();
    if (!locked)
        problem = openCheck(db, path, busy);
    if constexpr (std::is_same_v<Db, sqlite3 *>)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (locked) {
        *busy = true;
        return problem;
    }
    *foreign = !problem.isEmpty() && !*busy;
    if (!*foreign) {
        *hasPutOff = hasColumn(db, u"Rinvio"_s);
        updateDueIndex(db, *hasPutOff);
        updateChangeLog(db);
        // The due rows lie scattered over the table: with the default
        // 2 MB cache a tick with thousands of them re-read its pages from
        // the file. The cache grows only as far as pages are read. A
        // listing reads through a memory map instead (see
        // visitNotDoneBefore()), for the whole life of its connection.
        if constexpr (std::is_same_v<Db, sqlite3 *>)
            sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
        else
            statementOn(db).exec(QString::fromLatin1(kCacheSize));
    }
    return problem;
}

} // namespace

bool hasSqliteHeader(const QString &path)
{
    // A FIFO or device named like the database would block the read or
    // never end: only a regular file (or a link to one) is looked into.
    if (!QFileInfo(path).isFile())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    char bytes[16];
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ::read(fd, bytes, sizeof bytes) == ssize_t(sizeof bytes);
    ::close(fd);
    static const QByteArray header("SQLite format 3\0", 16);
    return read && QByteArray(bytes, sizeof bytes) == header;
}

ReminderStore::ReminderStore(QString dataFolder)
    : m_dataFolder(std::move(dataFolder)), m_connectionName(newConnectionName())
{
}

ReminderStore::~ReminderStore()
{
    close();
}

QString ReminderStore::databasePath() const
{
    return m_dataFolder % u'/' % QStringView(kDatabaseFileName);
}

bool ReminderStore::databaseExists() const
{
    return QFileInfo::exists(databasePath());
}

StoreResult ReminderStore::fail(StoreError error, const QString &detail)
{
    m_lastError = {error, detail};
    return m_lastError;
}

StoreResult ReminderStore::failStatement(const QSqlError &error)
{
    return fail(isBusy(error) ? StoreError::Busy : StoreError::StatementFailed, error.text());
}

StoreResult ReminderStore::writeTemplate(const QString &path)
{
    if (QFileInfo::exists(path))
        return {StoreError::CannotCreate, path % u": il file esiste già"_s};
    const QString tmp = path % u".tmp"_s;
    QFile::remove(tmp);
    QString error;
    {
        TempConnection c(tmp, false);
        if (!c.ok()) {
            error = c.error();
        } else {
            QSqlQuery q(c.db());
            bool made =
                q.exec(kCreateTable) && q.exec(kCreateDueIndex) && q.exec(kCreateOrderIndex);
            for (const QString &sql : kCreateLog)
                made = made && q.exec(sql);
            if (!made)
                error = q.lastError().text();
        }
    }
    if (error.isEmpty() && !QFile::rename(tmp, path))
        error = path;
    if (!error.isEmpty()) {
        QFile::remove(tmp);
        return {StoreError::CannotCreate, error};
    }
    return {};
}

StoreResult ReminderStore::createDatabase(const QString &templateFile)
{
    const QString target = databasePath();
    if (QFileInfo::exists(target))
        return fail(StoreError::CannotCreate, target % u": il file esiste già"_s);
    if (!QFileInfo::exists(templateFile))
        return fail(StoreError::TemplateMissing, QDir::toNativeSeparators(templateFile));
    if (!hasSqliteHeader(templateFile))
        return fail(StoreError::TemplateUnreadable, QDir::toNativeSeparators(templateFile));
    if (!QFileInfo(m_dataFolder).isDir())
        return fail(StoreError::CannotCreate, m_dataFolder % u": la cartella non esiste"_s);

    // Built under a temporary name and linked in place, which fails rather than
    // replace a Zol.mdb that appeared meanwhile.
    const QString tmp = m_dataFolder % u"/.Zol.mdb.new"_s;
    QFile::remove(tmp);
    {
        TempConnection source(templateFile, true);
        if (!source.ok())
            return fail(StoreError::TemplateUnreadable, source.error());
        const QString problem = checkDatabase(source.db());
        if (!problem.isEmpty())
            return fail(StoreError::TemplateUnreadable, problem);
        QString error;
        if (!vacuumInto(source.db(), tmp, &error)) {
            QFile::remove(tmp);
            return fail(StoreError::CannotCreate, error);
        }
    }
    if (!syncPath(tmp, false)) {
        const QString error = errnoText();
        QFile::remove(tmp);
        return fail(StoreError::CannotCreate, error);
    }
    const QByteArray from = QFile::encodeName(tmp);
    const QByteArray to = QFile::encodeName(target);
    if (::link(from.constData(), to.constData()) != 0) {
        const int err = errno;
        // File systems without hard links: a plain rename after a last check.
        const bool noLinks = err == EPERM || err == EOPNOTSUPP || err == EXDEV;
        if (!noLinks || QFileInfo::exists(target) ||
            ::rename(from.constData(), to.constData()) != 0) {
            const QString error = systemErrorText(noLinks ? errno : err);
            QFile::remove(tmp);
            return fail(StoreError::CannotCreate, error);
        }
    } else {
        QFile::remove(tmp);
    }
    syncPath(m_dataFolder, true);
    return {};
}

StoreResult ReminderStore::refuseBeforeOpening(const QString &path)
{
    if (!QFileInfo::exists(path))
        return fail(StoreError::DatabaseMissing, QDir::toNativeSeparators(path));
    // A healthy file this user may not read is not a damaged one: saying so
    // would invite restoring an old backup over it.
    if (QFileInfo(path).isFile()) {
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            const QString why = err == EACCES || err == EPERM
                ? u"permesso negato: il file appartiene a un altro utente o non ha il "
                  "permesso di lettura"_s
                : QString::fromLocal8Bit(std::strerror(err));
            return fail(StoreError::CannotOpen, QDir::toNativeSeparators(path)
                                                    % u": il file non si può leggere ("_s % why
                                                    % u")"_s);
        }
        ::close(fd);
    }
    // Anything but a SQLite file (an old Jet file, garbage, a FIFO or another
    // non-regular file) is left untouched.
    if (!hasSqliteHeader(path))
        return fail(StoreError::ForeignDatabase, kNotSqlite);
    return {};
}

StoreResult ReminderStore::open()
{
    if (isOpen())
        return {};
    const QString path = databasePath();
    if (const StoreResult refused = refuseBeforeOpening(path); !refused)
        return refused;

    QString problem;
    bool foreign = false;
    bool busy = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT="_s % QString::number(m_busyTimeoutMs));
        if (!db.open())
            problem = db.lastError().text();
        else
            problem = checkOpened(db, path, &busy, &foreign, &m_hasPutOff);
        if (!problem.isEmpty())
            db.close();
    }
    if (!problem.isEmpty()) {
        QSqlDatabase::removeDatabase(m_connectionName);
        return fail(openError(busy, foreign), problem);
    }
    watchChanges();
    return {};
}

void ReminderStore::setChangeObserver(std::function<void()> observer)
{
    m_changeObserver = std::move(observer);
    if (isOpen())
        watchChanges();
}

void ReminderStore::watchChanges()
{
    sqlite3 *engine = engineOf(QSqlDatabase::database(m_connectionName, false));
    if (!engine)
        return;
    if (!m_changeObserver) {
        sqlite3_update_hook(engine, nullptr, nullptr);
        return;
    }
    sqlite3_update_hook(
        engine,
        [](void *self, int, const char *, const char *table, sqlite3_int64) {
            if (sqlite3_stricmp(table, "zol") == 0)
                static_cast<ReminderStore *>(self)->m_changeObserver();
        },
        this);
}

StoreResult ReminderStore::openDirect()
{
    if (m_engine)
        return {};
    const QString path = databasePath();
    if (const StoreResult refused = refuseBeforeOpening(path); !refused)
        return refused;

    // Opened as Qt's driver opens it, with the same busy timeout.
    QString problem;
    bool foreign = false;
    bool busy = false;
    sqlite3 *engine = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &engine,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        problem = QString::fromUtf8(sqlite3_errmsg(engine)) % u" Error opening database"_s;
    } else {
        sqlite3_busy_timeout(engine, m_busyTimeoutMs);
        sqlite3_extended_result_codes(engine, 1);
        problem = checkOpened(engine, path, &busy, &foreign, &m_hasPutOff);
    }
    if (!problem.isEmpty()) {
        sqlite3_close(engine);
        return fail(openError(busy, foreign), problem);
    }
    m_engine = engine;
    return {};
}

void ReminderStore::close()
{
    // A reopened connection counts its changes from zero again.
    ++m_closings;
    m_mapKept = false;
    m_rowFunction = false;
    if (m_engine) {
        sqlite3_close(m_engine);
        m_engine = nullptr;
    }
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::optional<StoreStamp> ReminderStore::changeStamp()
{
    sqlite3 *db = m_engine;
    if (!db && isOpen())
        db = engineOf(QSqlDatabase::database(m_connectionName, false));
    if (!db)
        return std::nullopt;
    // data_version moves with every commit of another connection; this
    // connection's own writes are counted by total_changes.
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr) != SQLITE_OK)
        return std::nullopt;
    std::optional<StoreStamp> stamp;
    if (sqlite3_step(st) == SQLITE_ROW)
        stamp = StoreStamp{m_closings, sqlite3_column_int64(st, 0), sqlite3_total_changes64(db)};
    sqlite3_finalize(st);
    return stamp;
}

bool ReminderStore::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

std::optional<QSqlQuery> ReminderStore::prepare(const QString &sql, const QVariantList &binds)
{
    m_lastError = {};
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    return q;
}

std::optional<QSqlQuery> ReminderStore::prepareAt(const QString &sql, DateTime now)
{
    std::optional<QSqlQuery> q = prepare(sql);
    if (q)
        q->bindValue(u":now"_s, now.serial());
    return q;
}

bool ReminderStore::run(QSqlQuery &q)
{
    if (q.exec())
        return true;
    failStatement(q.lastError());
    return false;
}

StoreResult ReminderStore::exec(const QString &sql, const QVariantList &binds)
{
    return change(prepare(sql, binds));
}

StoreResult ReminderStore::change(std::optional<QSqlQuery> q)
{
    m_rowsAffected = 0;
    if (!q || !run(*q))
        return m_lastError;
    m_rowsAffected = q->numRowsAffected();
    return {};
}

sqlite3 *ReminderStore::engine()
{
    m_lastError = {};
    if (m_engine)
        return m_engine;
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return nullptr;
    }
    sqlite3 *engine = engineOf(QSqlDatabase::database(m_connectionName, false));
    if (!engine)
        fail(StoreError::StatementFailed, u"il driver del database non è SQLite"_s);
    return engine;
}

std::optional<QList<Reminder>> ReminderStore::selectReminders(const QString &sql,
                                                              const QVariantList &binds,
                                                              qsizetype *rowsHint)
{
    sqlite3 *db = engine();
    if (!db)
        return std::nullopt;
    EngineQuery q(db, sql, binds);
    QList<Reminder> rows;
    if (rowsHint)
        rows.reserve(*rowsHint); // as many as last time: one allocation
    while (q.next()) {
        Reminder r;
        q.decodeRow(r);
        rows.append(std::move(r));
    }
    if (const StoreResult failure = q.failure(); !failure) {
        fail(failure.error, failure.detail);
        return std::nullopt;
    }
    if (rowsHint)
        *rowsHint = rows.size() + rows.size() / 16;
    m_rowsRead += rows.size();
    return rows;
}

namespace {
// Statements 1 and 2, then Rinvio when the table lacks it (looked up first,
// as the open already knows). Failures are silent: the statements keep
// working on the table as it is.
template <typename Db> bool migrateTable(const Db &db, bool *hasPutOff)
{
    auto q = statementOn(db);
    // A failing statement 1 means the column is there already: the normal case.
    const bool ggantAdded = q.exec(kSql1);
    if (ggantAdded)
        q.exec(kSql2);
    q.finish();
    bool putOffAdded = false;
    if (!*hasPutOff) {
        putOffAdded = q.exec(kAddPutOff);
        *hasPutOff = putOffAdded;
        q.finish();
    }
    if (ggantAdded || putOffAdded)
        updateDueIndex(db, *hasPutOff); // open() could not, without the columns
    return ggantAdded;
}
} // namespace

bool ReminderStore::migrate()
{
    if (m_engine)
        return migrateTable(m_engine, &m_hasPutOff);
    if (!isOpen())
        return false;
    return migrateTable(QSqlDatabase::database(m_connectionName, false), &m_hasPutOff);
}

int ReminderStore::count(std::optional<QSqlQuery> q)
{
    if (!q || !run(*q))
        return -1;
    if (!q->next()) {
        failStatement(q->lastError());
        return -1;
    }
    return q->value(0).toInt();
}

int ReminderStore::countDueNotSeen(DateTime now)
{
    return count(prepareAt(dueSql(4, m_hasPutOff), now));
}

int ReminderStore::countDue(DateTime now, int most)
{
    return count(prepareAt(dueCountStatement(m_hasPutOff, most), now));
}

std::optional<Reminder> ReminderStore::nextToCome(DateTime now)
{
    const std::optional<QList<Reminder>> rows = selectReminders(kNextToCome, {now.serial()});
    if (!rows || rows->isEmpty())
        return std::nullopt;
    return rows->first();
}

QStringList ReminderStore::glanceStatements()
{
    return {dueCountStatement(true, 1000), kNextToCome};
}

std::optional<bool> ReminderStore::hasReminders()
{
    std::optional<QSqlQuery> q = prepare(u"SELECT EXISTS (SELECT 1 FROM zol)"_s);
    if (!q || !run(*q))
        return std::nullopt;
    if (!q->next()) {
        failStatement(q->lastError());
        return std::nullopt;
    }
    return q->value(0).toBool();
}

RowSet ReminderStore::dueList(DateTime now)
{
    // Straight from the engine: with thousands of reminders due the list is
    // read at every tick.
    auto fetch = [this](DateTime at) {
        return selectReminders(dueSql(5, m_hasPutOff), {at.serial()}, &m_directRowsHint);
    };
    return RowSet(fetch(now).value_or(QList<Reminder>()), fetch);
}

QString ReminderStore::dueMarksStatement()
{
    return dueSql(0, true);
}

QString ReminderStore::dueRowsStatement()
{
    return dueSql(-5, true);
}

DueList ReminderStore::dueRows(DateTime now)
{
    auto fetch = [this](DateTime at) -> std::optional<QList<DueRow>> {
        sqlite3 *db = engine();
        if (!db)
            return std::nullopt;
        QList<DueRow> rows;
        rows.reserve(m_dueRowsHint); // as many as last time: no copies while it grows
        {
            EngineQuery q(db, dueSql(-5, m_hasPutOff), {at.serial()});
            while (q.next()) {
                DueRow r;
                r.id = q.integer(0);
                r.data = DateTime(q.real(1));
                r.ggant = int(q.integer(2));
                r.visto = q.integer(3) != 0;
                r.fatto = q.integer(4) != 0;
                rows.append(r);
            }
            if (const StoreResult failure = q.failure(); !failure) {
                fail(failure.error, failure.detail);
                return std::nullopt;
            }
        }
        // Statement 5's order: Data descending, then ID.
        std::sort(rows.begin(), rows.end(), [](const DueRow &a, const DueRow &b) {
            return a.data.serial() != b.data.serial() ? a.data.serial() > b.data.serial()
                                                      : a.id < b.id;
        });
        m_dueRowsHint = rows.size() + rows.size() / 16;
        m_rowsRead += rows.size();
        return rows;
    };
    return DueList(fetch(now).value_or(QList<DueRow>()), fetch);
}

bool ReminderStore::visitDueMarks(DateTime now,
                                  const std::function<void(qint64 id, bool visto)> &visit)
{
    sqlite3 *db = engine();
    if (!db)
        return false;
    StoreResult failure;
    {
        EngineQuery q(db, dueSql(0, m_hasPutOff), {now.serial()});
        while (q.next())
            visit(q.integer(0), q.integer(1) != 0);
        failure = q.failure();
    }
    if (!failure)
        fail(failure.error, failure.detail);
    return failure.ok();
}

StoreResult ReminderStore::markDueSeen(DateTime now)
{
    // Marking many rows seen dirties most pages of the table and the due
    // index, all held in the cache until the commit: with a small cache the
    // engine writes them out as it goes, so even a tick with every row due
    // costs a few megabytes. The cache is the usual one again afterwards.
    sqlite3 *db = !m_engine && isOpen() ? engineOf(QSqlDatabase::database(m_connectionName, false))
                                        : nullptr;
    if (db)
        sqlite3_exec(db, "PRAGMA cache_size = -2048", nullptr, nullptr, nullptr);
    const StoreResult result = change(prepareAt(dueSql(6, m_hasPutOff), now));
    if (db)
        sqlite3_exec(db, kCacheSize, nullptr, nullptr, nullptr);
    return result;
}

QString ReminderStore::dueStatement(int number)
{
    return number == 0 ? QString() : dueSql(number, true);
}

StoreResult ReminderStore::putOff(qint64 id, DateTime until)
{
    if (!m_hasPutOff && isOpen())
        return fail(StoreError::StatementFailed,
                    u"il database non può essere aggiornato per rimandare i promemoria"_s);
    return exec(kPutOff, {until.serial(), id});
}

std::optional<DateTime> ReminderStore::putOffUntil(qint64 id)
{
    if (isOpen() && !m_hasPutOff) {
        m_lastError = {};
        return std::nullopt;
    }
    std::optional<QSqlQuery> q = prepare(kSelectPutOff, {id});
    if (!q || !run(*q))
        return std::nullopt;
    if (!q->next() || q->value(0).isNull())
        return std::nullopt;
    return DateTime(q->value(0).toDouble());
}

StoreResult ReminderStore::purgeDoneOneOffs()
{
    return exec(kSql8, {});
}

StoreResult ReminderStore::markDone(qint64 id)
{
    return exec(m_hasPutOff ? kSql9PutOff : kSql9, {id});
}

StoreResult ReminderStore::moveToDate(qint64 id, DateTime next)
{
    return exec(m_hasPutOff ? kSql10PutOff : kSql10, {next.serial(), id});
}

std::optional<QList<EditorListRow>> ReminderStore::selectEditorList(const QString &sql,
                                                                   const QVariantList &binds)
{
    std::optional<QSqlQuery> q = prepare(sql, binds);
    if (!q || !run(*q))
        return std::nullopt;
    QList<EditorListRow> rows;
    while (q->next()) {
        EditorListRow r;
        r.id = q->value(0).toLongLong();
        r.data = DateTime(q->value(1).toDouble());
        r.memos = q->value(2).toString();
        r.tipo = q->value(3).toString();
        r.ggant = q->value(4).toInt();
        rows.append(r);
    }
    if (q->lastError().isValid()) {
        failStatement(q->lastError());
        return std::nullopt;
    }
    m_rowsRead += rows.size();
    return rows;
}

template <typename Row, typename Read>
std::optional<QList<Row>> ReminderStore::readEditorOrder(const QString &select,
                                                         std::optional<EditorPlace> from,
                                                         bool forward, int limit, Read read)
{
    if (limit <= 0)
        return QList<Row>();
    if (!from)
        return read(editorOrderSql(select, forward, 0), QVariantList{limit});
    std::optional<QList<Row>> rows =
        read(editorOrderSql(select, forward, 1), QVariantList{from->data.serial(), from->id, limit});
    if (!rows || rows->size() >= limit)
        return rows;
    const std::optional<QList<Row>> beyond =
        read(editorOrderSql(select, forward, 2),
             QVariantList{from->data.serial(), limit - int(rows->size())});
    if (!beyond)
        return std::nullopt;
    rows->append(*beyond);
    return rows;
}

std::optional<QList<Reminder>> ReminderStore::editorRows(std::optional<EditorPlace> from,
                                                         bool forward, int limit)
{
    return readEditorOrder<Reminder>(
        u"SELECT "_s % kColumns % u" FROM zol"_s, from, forward, limit,
        [this](const QString &sql, const QVariantList &binds) { return selectReminders(sql, binds); });
}

std::optional<QList<EditorListRow>> ReminderStore::editorListAfter(std::optional<EditorPlace> from,
                                                                   int limit)
{
    return readEditorOrder<EditorListRow>(
        kSql11Columns, from, true, limit,
        [this](const QString &sql, const QVariantList &binds) { return selectEditorList(sql, binds); });
}

QStringList ReminderStore::editorOrderStatements()
{
    QStringList statements;
    for (const QString &select : {QString(u"SELECT "_s % kColumns % u" FROM zol"_s), kSql11Columns})
        for (const bool forward : {true, false})
            for (int part = 0; part < 3; ++part)
                statements << editorOrderSql(select, forward, part);
    return statements;
}

int ReminderStore::reminderCount()
{
    return count(prepare(u"SELECT count(*) FROM zol"_s));
}

EditorListSet ReminderStore::editorList()
{
    auto fetch = [this](DateTime) { return selectEditorList(kSql11); };
    return EditorListSet(fetch(DateTime()).value_or(QList<EditorListRow>()), fetch);
}

RowSet ReminderStore::allReminders()
{
    auto fetch = [this](DateTime) { return selectReminders(kSql12Select); };
    return RowSet(fetch(DateTime()).value_or(QList<Reminder>()), fetch);
}

namespace {
// Latest time of day first (to the millisecond, as dates are stored); equal
// times keep the table's order. Sorts packed keys and then moves each row
// once, in place: sorting the rows themselves costs more than reading them.
std::optional<QList<Reminder>> timeOfDayFirst(std::optional<QList<Reminder>> rows)
{
    if (!rows || rows->size() < 2)
        return rows;
    const qsizetype n = rows->size();
    std::vector<quint64> keys(size_t(n), 0);
    for (qsizetype i = 0; i < n; ++i)
        keys[size_t(i)] =
            (quint64(timeOfDayRank(rows->at(i).data)) << 32) | quint64(i);
    std::sort(keys.begin(), keys.end());
    // keys[k] now names the row that goes to place k; walk the cycles.
    constexpr quint64 kPlaced = ~quint64(0);
    Reminder *data = rows->data();
    for (qsizetype k = 0; k < n; ++k) {
        if (keys[size_t(k)] == kPlaced)
            continue;
        Reminder held = std::move(data[k]);
        qsizetype to = k;
        for (;;) {
            const auto from = qsizetype(keys[size_t(to)] & 0xFFFFFFFFu);
            keys[size_t(to)] = kPlaced;
            if (from == k) {
                data[to] = std::move(held);
                break;
            }
            data[to] = std::move(data[from]);
            to = from;
        }
    }
    return rows;
}
} // namespace

RowSet ReminderStore::notDoneByTimeOfDay()
{
    auto fetch = [this](DateTime) {
        return timeOfDayFirst(selectReminders(kSql13, {}, &m_directRowsHint));
    };
    return RowSet(fetch(DateTime()).value_or(QList<Reminder>()), fetch);
}

RowSet ReminderStore::notDoneByTimeOfDayBefore(DateTime end)
{
    auto fetch = [this, end](DateTime) {
        return timeOfDayFirst(selectReminders(kSql13Before, {end.serial()}, &m_directRowsHint));
    };
    return RowSet(fetch(DateTime()).value_or(QList<Reminder>()), fetch);
}

bool ReminderStore::visitNotDoneBefore(DateTime end,
                                       const std::function<void(const ReminderRowView &)> &visit)
{
    sqlite3 *db = engine();
    if (!db)
        return false;
    // Read through a memory map: the pages are not copied into the engine's
    // cache, which on a large table costs more than the read itself. The
    // reading holds the file's shared lock, so no writer can shorten it
    // meanwhile. Qt's connection gives the map up again afterwards.
    if (!m_engine)
        sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    StoreResult failure;
    {
        EngineQuery q(db, kSql13Before, {end.serial()});
        ReminderRowView r;
        while (q.next()) {
            q.decodeRow(r);
            visit(r);
        }
        failure = q.failure();
    }
    if (!failure)
        fail(failure.error, failure.detail);
    if (!m_engine && !m_mapKept)
        sqlite3_exec(db, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr);
    return failure.ok();
}

namespace {
void monthRowFunction(sqlite3_context *context, int, sqlite3_value **v)
{
    const auto *visit = *static_cast<const std::function<void(const ReminderRowView &)> **>(
        sqlite3_user_data(context));
    sqlite3_result_null(context);
    // Called outside visitNotDoneWithoutNotes(): nothing to hand the row to.
    if (!visit)
        return;
    ReminderRowView r;
    r.id = sqlite3_value_int64(v[0]);
    r.data = DateTime(sqlite3_value_double(v[1]));
    r.tipo = QByteArrayView(reinterpret_cast<const char *>(sqlite3_value_text(v[2])),
                            sqlite3_value_bytes(v[2]));
    r.ggIniziale = sqlite3_value_type(v[3]) != SQLITE_NULL
                       ? std::optional<int>(sqlite3_value_int(v[3]))
                       : std::nullopt;
    (*visit)(r);
}
} // namespace

namespace {
using RowVisit = std::function<void(const ReminderRowView &)>;

int registerMonthRowFunction(sqlite3 *db, const RowVisit **slot)
{
    return sqlite3_create_function_v2(db, kMonthRowFunction, 4, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                      slot, monthRowFunction, nullptr, nullptr, nullptr);
}

// The month read on db, whose row function hands each row to *slot.
int runMonthRead(sqlite3 *db, const RowVisit **slot, const RowVisit &visit)
{
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, kNotDoneWithoutNotes, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        *slot = &visit;
        rc = sqlite3_step(st);
        *slot = nullptr;
        if (rc == SQLITE_ROW)
            rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    return rc;
}

// One number from a statement; rc is left at the engine's result.
bool integerOf(sqlite3 *db, const char *sql, qint64 *value, int *rc)
{
    sqlite3_stmt *st = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (*rc == SQLITE_OK && (*rc = sqlite3_step(st)) == SQLITE_ROW) {
        *value = sqlite3_column_int64(st, 0);
        *rc = sqlite3_step(st);
    }
    if (*rc == SQLITE_DONE)
        *rc = SQLITE_OK;
    sqlite3_finalize(st);
    return *rc == SQLITE_OK;
}

// Where the change log ends now under schema; nullopt when the file has none.
int logEnd(sqlite3 *db, qint64 schema, std::optional<ChangeLogPlace> *place)
{
    int rc = SQLITE_OK;
    qint64 last = 0;
    if (hasChangeLog(db) && integerOf(db, "SELECT ifnull(max(seq), 0) FROM zol_log", &last, &rc))
        *place = ChangeLogPlace{last, schema};
    return rc;
}
} // namespace

void ReminderStore::keepMap(sqlite3 *db)
{
    // Through a memory map, as visitNotDoneBefore(), but the map is kept: the
    // calendar reads again after every change, and mapping the file anew
    // faults in every page again, which costs as much as the read. The pages
    // are the file's own (shared, given back under memory pressure); the
    // engine maps the file anew when another connection has changed it, so
    // a file shortened meanwhile is never read past its end.
    if (!m_engine && !m_mapKept) {
        sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
        m_mapKept = true;
    }
}

bool ReminderStore::visitNotDoneWithoutNotes(const RowVisit &visit)
{
    sqlite3 *db = engine();
    if (!db)
        return false;
    keepMap(db);
    int rc = SQLITE_OK;
    // Registered once per connection (a registration expires the
    // connection's prepared statements); not callable from the file's own
    // triggers or views.
    if (!m_rowFunction) {
        rc = registerMonthRowFunction(db, &m_rowVisit);
        m_rowFunction = rc == SQLITE_OK;
    }
    if (rc == SQLITE_OK)
        rc = runMonthRead(db, &m_rowVisit, visit);
    const StoreResult failure = rc == SQLITE_DONE ? StoreResult{} : engineFailure(db, rc);
    if (!failure)
        fail(failure.error, failure.detail);
    return failure.ok();
}

StoreResult ReminderStore::visitNotDoneApart(const QString &path,
                                             std::optional<ChangeLogPlace> *place,
                                             const RowVisit &visit,
                                             const std::atomic<bool> &cancelled,
                                             const std::function<void(qint64)> &expect)
{
    // The file may have been replaced since the store opened it.
    if (!hasSqliteHeader(path))
        return {StoreError::ForeignDatabase, kNotSqlite};
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    // A writer holding the file is waited for as the store waits (5 s), and
    // both the wait and the read end early when the reader is cancelled.
    struct Wait
    {
        const std::atomic<bool> *cancelled;
    } wait{&cancelled};
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_handler(
            db,
            [](void *w, int tries) {
                if (static_cast<Wait *>(w)->cancelled->load() || tries >= 500)
                    return 0;
                usleep(10'000);
                return 1;
            },
            &wait);
        sqlite3_progress_handler(
            db, 1000, [](void *w) { return static_cast<Wait *>(w)->cancelled->load() ? 1 : 0; },
            &wait);
        sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
        rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    }
    // The log's end and the rows from one snapshot of the file.
    qint64 schema = 0;
    const RowVisit *slot = nullptr;
    if (rc == SQLITE_OK && integerOf(db, "PRAGMA schema_version", &schema, &rc))
        rc = logEnd(db, schema, place);
    // A large table's rows go into storage taken once: grown as they come,
    // they are copied at each growth onto pages faulted in anew.
    qint64 rows = 0;
    if (rc == SQLITE_OK && expect && integerOf(db, "SELECT count(*) FROM zol", &rows, &rc))
        expect(rows);
    if (rc == SQLITE_OK)
        rc = registerMonthRowFunction(db, &slot);
    if (rc == SQLITE_OK)
        rc = runMonthRead(db, &slot, visit);
    const StoreResult failure = rc == SQLITE_DONE ? StoreResult{} : engineFailure(db, rc);
    sqlite3_close_v2(db);
    if (!failure.ok())
        *place = std::nullopt;
    return failure;
}

bool ReminderStore::visitById(const char *sql, const std::vector<qint64> &ids,
                              const std::function<void(size_t i, sqlite3_stmt *row)> &visit)
{
    sqlite3 *db = engine();
    if (!db)
        return false;
    // The rows asked for lie anywhere in the file (a busy day's notes are
    // thousands of them): read through the map, not copied page by page
    // into the engine's cache with a system call each.
    const bool inTransaction = sqlite3_get_autocommit(db) == 0;
    if (!inTransaction)
        keepMap(db);
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // One statement for every row, kept prepared; a row read is one search
    // of the table by ID. A read transaction around them spares the file
    // lock at each row.
    if (rc == SQLITE_OK && !inTransaction)
        rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (size_t i = 0; rc == SQLITE_OK && i < ids.size(); ++i) {
        rc = sqlite3_bind_int64(st, 1, ids[i]);
        if (rc != SQLITE_OK)
            break;
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            visit(i, st);
            rc = sqlite3_step(st);
        }
        if (rc == SQLITE_DONE)
            rc = sqlite3_reset(st);
    }
    const StoreResult failure = rc == SQLITE_OK ? StoreResult{} : engineFailure(db, rc);
    sqlite3_finalize(st);
    if (!inTransaction && sqlite3_get_autocommit(db) == 0)
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (!failure)
        fail(failure.error, failure.detail);
    return failure.ok();
}

bool ReminderStore::visitNotDoneById(const std::vector<qint64> &ids,
                                     const std::function<void(const ReminderRowView &)> &visit)
{
    return visitById(kNotDoneById, ids, [&](size_t i, sqlite3_stmt *st) {
        ReminderRowView r;
        r.id = ids[i];
        r.data = DateTime(sqlite3_column_double(st, 0));
        r.tipo = QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)),
                                sqlite3_column_bytes(st, 1));
        r.ggIniziale = sqlite3_column_type(st, 2) != SQLITE_NULL
                           ? std::optional<int>(sqlite3_column_int(st, 2))
                           : std::nullopt;
        visit(r);
    });
}

bool ReminderStore::visitNotes(
    const std::vector<qint64> &ids,
    const std::function<void(size_t i, QByteArrayView note, bool isNull)> &visit)
{
    return visitById(kNoteOf, ids, [&](size_t i, sqlite3_stmt *st) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        visit(i, p ? QByteArrayView(p, sqlite3_column_bytes(st, 0)) : QByteArrayView(), !p);
    });
}

std::optional<RowChanges> ReminderStore::rowChangesSince(std::optional<ChangeLogPlace> since,
                                                         size_t most)
{
    sqlite3 *db = engine();
    if (!db)
        return std::nullopt;
    RowChanges out;
    // Inside this connection's own transaction the entries read may yet be
    // rolled back, and their seqs handed out again: no place is given.
    if (sqlite3_get_autocommit(db) == 0)
        return out;
    // One read transaction: the schema, the log's end and its entries agree.
    int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    qint64 schema = 0;
    if (rc == SQLITE_OK && integerOf(db, "PRAGMA schema_version", &schema, &rc)) {
        if (since && since->schema == schema) {
            // The entry at the place itself must still be there: the trim
            // takes the oldest entries, so then every later one is there too.
            sqlite3_stmt *st = nullptr;
            rc = sqlite3_prepare_v2(db, kLogSince, -1, &st, nullptr);
            if (rc == SQLITE_OK)
                rc = sqlite3_bind_int64(st, 1, since->seq);
            if (rc == SQLITE_OK)
                rc = sqlite3_bind_int64(st, 2, qint64(std::min<size_t>(most, 1u << 30)) + 2);
            std::vector<std::pair<qint64, qint64>> entries; // seq, ID
            while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
                entries.emplace_back(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
                rc = SQLITE_OK;
            }
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
            sqlite3_finalize(st);
            // At seq 0 nothing was logged yet when the place was taken: known
            // only while that is still so.
            if (since->seq == 0)
                out.known = entries.empty();
            else
                out.known = !entries.empty() && entries.front().first == since->seq &&
                            entries.size() - 1 <= most;
            if (rc == SQLITE_OK && out.known) {
                for (size_t i = since->seq == 0 ? 0 : 1; i < entries.size(); ++i)
                    out.ids.push_back(entries[i].second);
                out.place = ChangeLogPlace{entries.empty() ? since->seq : entries.back().first,
                                           schema};
            }
        }
        if (rc == SQLITE_OK && !out.place)
            rc = logEnd(db, schema, &out.place);
    }
    const StoreResult failure = rc == SQLITE_OK ? StoreResult{} : engineFailure(db, rc);
    if (sqlite3_get_autocommit(db) == 0)
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (!failure) {
        fail(failure.error, failure.detail);
        return std::nullopt;
    }
    return out;
}

std::optional<Reminder> ReminderStore::reminder(qint64 id)
{
    const auto rows = selectReminders(kSelectOne, {id});
    if (!rows || rows->isEmpty())
        return std::nullopt;
    return rows->first();
}

namespace {
QVariantList rowBinds(const Reminder &r)
{
    return {r.data.serial(),
            nullable(r.note),
            r.tipo.isNull() ? u"Singolo"_s : r.tipo,
            int(r.visto),
            int(r.fatto),
            r.ggIniziale ? QVariant(*r.ggIniziale) : QVariant(QMetaType::fromType<int>()),
            r.ggant};
}
} // namespace

std::optional<qint64> ReminderStore::insertReminder(const Reminder &r)
{
    std::optional<QSqlQuery> q = prepare(kSql12Insert, rowBinds(r));
    if (!q || !run(*q))
        return std::nullopt;
    return q->lastInsertId().toLongLong();
}

std::optional<qint64> ReminderStore::insertReminder(const Reminder &r, const QString &uid)
{
    std::optional<QSqlQuery> q = prepare(kInsertWithUid, rowBinds(r) << nullable(uid));
    if (!q || !run(*q))
        return std::nullopt;
    return q->lastInsertId().toLongLong();
}

StoreResult ReminderStore::migrateUid()
{
    m_lastError = {};
    if (!isOpen())
        return fail(StoreError::NotOpen, {});
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    // Looked up first, so that a failing ALTER is a real failure (a busy
    // file) and never the normal "already there".
    if (!q.exec(u"PRAGMA table_info(zol)"_s))
        return failStatement(q.lastError());
    bool present = false;
    while (q.next())
        present = present || q.value(1).toString().compare(u"UID"_s, Qt::CaseInsensitive) == 0;
    q.finish();
    if (!present && !q.exec(kAddUid))
        return failStatement(q.lastError());
    if (!q.exec(kCreateUidIndex) || !q.exec(kCreateUidPrefix))
        return failStatement(q.lastError());
    q.prepare(kInsertUidPrefix);
    q.bindValue(0, QString(QUuid::createUuid().toString(QUuid::WithoutBraces) % u'-'));
    if (!q.exec() || !q.exec(kSelectUidPrefix))
        return failStatement(q.lastError());
    if (!q.next())
        return fail(StoreError::StatementFailed, {});
    m_uidPrefix = q.value(0).toString();
    return {};
}

QString ReminderStore::rowUid(qint64 id, const QString &stored) const
{
    if (!stored.isNull())
        return stored;
    return m_uidPrefix % QString::number(id) % kUidDomain;
}

std::optional<DateTime> ReminderStore::firstNotDoneDate()
{
    std::optional<QSqlQuery> q = prepare(kFirstNotDone);
    if (!q || !run(*q))
        return std::nullopt;
    if (!q->next() || q->value(0).isNull())
        return std::nullopt;
    return DateTime(q->value(0).toDouble());
}

bool ReminderStore::visitNotDoneWithUid(
    const std::function<bool(const Reminder &, const QString &)> &visit)
{
    sqlite3 *db = engine();
    if (!db)
        return false;
    EngineQuery q(db, kVisitNotDoneWithUid);
    Reminder r;
    while (q.next()) {
        q.decodeRow(r);
        if (!visit(r, rowUid(r.id, q.text(8))))
            return false;
    }
    if (const StoreResult failure = q.failure(); !failure) {
        fail(failure.error, failure.detail);
        return false;
    }
    return true;
}

std::optional<QList<std::pair<Reminder, QString>>> ReminderStore::notDoneWithUid()
{
    sqlite3 *db = engine();
    if (!db)
        return std::nullopt;
    EngineQuery q(db, kSelectNotDoneWithUid);
    QList<std::pair<Reminder, QString>> rows;
    while (q.next()) {
        Reminder r;
        q.decodeRow(r);
        const QString uid = rowUid(r.id, q.text(8));
        rows.append({std::move(r), uid});
    }
    if (const StoreResult failure = q.failure(); !failure) {
        fail(failure.error, failure.detail);
        return std::nullopt;
    }
    return rows;
}

std::optional<bool> ReminderStore::uidExists(const QString &uid)
{
    std::optional<QSqlQuery> q = prepare(kUidExists, {uid});
    if (!q || !run(*q))
        return std::nullopt;
    if (q->next())
        return true;
    // This database's own form: the row it names, while it has no stored UID.
    if (m_uidPrefix.isEmpty() || !uid.startsWith(m_uidPrefix) || !uid.endsWith(kUidDomain))
        return false;
    bool number = false;
    const qint64 id = QStringView(uid).sliced(m_uidPrefix.size(),
                                              uid.size() - m_uidPrefix.size() - kUidDomain.size())
                          .toLongLong(&number);
    if (!number || id <= 0 || rowUid(id, {}) != uid) // no sign, blanks or leading zeros
        return false;
    q = prepare(kDerivedUidExists, {id});
    if (!q || !run(*q))
        return std::nullopt;
    return q->next();
}

StoreResult ReminderStore::beginTransaction()
{
    // IMMEDIATE takes the write lock at once, so a busy file is found before
    // anything is written.
    return exec(u"BEGIN IMMEDIATE"_s, {});
}

StoreResult ReminderStore::commit()
{
    return exec(u"COMMIT"_s, {});
}

void ReminderStore::rollback()
{
    // The engine may have rolled back on its own already (a full disk): the
    // error that caused it is the one to report, not the rollback's.
    const StoreResult first = m_lastError;
    exec(u"ROLLBACK"_s, {});
    if (!first.ok())
        m_lastError = first;
}

StoreResult ReminderStore::updateReminder(const Reminder &r)
{
    QVariantList binds = rowBinds(r);
    binds.append(r.id);
    if (!m_hasPutOff)
        return exec(kSql12Update, binds);
    binds.prepend(r.data.serial());
    return exec(kSql12UpdatePutOff, binds);
}

StoreResult ReminderStore::deleteReminder(qint64 id)
{
    return exec(kSql12Delete, {id});
}

StoreResult ReminderStore::backupDatabase(const QString &folder)
{
    if (folder.isEmpty())
        return fail(StoreError::BackupFailed, u"nessuna cartella di destinazione"_s);
    if (!QFileInfo(folder).isDir())
        return fail(StoreError::BackupFailed,
                    QDir::toNativeSeparators(folder) % u": la cartella non esiste"_s);
    const QString live = databasePath();
    // A file that is not SQLite at all is not even opened.
    if (!hasSqliteHeader(live))
        return fail(StoreError::BackupFailed,
                    QDir::toNativeSeparators(live) % u": non è un database valido"_s);

    // The source is checked in full before the generations move, so a foreign
    // or damaged live file does not cost the existing backups.
    std::optional<TempConnection> own;
    if (!isOpen()) {
        own.emplace(live, true);
        if (!own->ok())
            return fail(StoreError::BackupFailed, own->error());
    }
    const QSqlDatabase source = own ? own->db() : QSqlDatabase::database(m_connectionName, false);
    const QString problem = checkDatabase(source);
    if (!problem.isEmpty())
        return fail(StoreError::BackupFailed, QDir::toNativeSeparators(live) % u": "_s % problem);

    const QString newest = folder % u'/' % QStringView(kBackupFileName);
    const QString second = folder % u'/' % QStringView(kBackup2FileName);
    // The new copy is made and checked first; only then do the generations
    // move, so a backup that fails (a full disk, a cut copy) never leaves
    // fewer good backups than there were.
    const QString part = newest % u".part"_s;
    auto abandon = [&](const QString &error) {
        QFile::remove(part);
        return fail(StoreError::BackupFailed, error);
    };
    if (QFileInfo::exists(part) && !QFile::remove(part))
        return abandon(QDir::toNativeSeparators(part));
    QString error;
    if (!vacuumInto(source, part, &error))
        return abandon(error);
    if (!syncPath(part, false))
        return abandon(errnoText());
    {
        const qint64 rows = rowCount(source);
        TempConnection copy(part, true);
        if (!copy.ok())
            return abandon(copy.error());
        const QString problem = checkDatabase(copy.db());
        if (!problem.isEmpty())
            return abandon(problem);
        if (rowCount(copy.db()) != rows)
            return abandon(u"il numero di promemoria non corrisponde"_s);
    }

    if (QFileInfo::exists(second) && !QFile::remove(second))
        return abandon(QDir::toNativeSeparators(second));
    if (QFileInfo::exists(newest) && !QFile::rename(newest, second))
        return abandon(QDir::toNativeSeparators(newest));
    if (QFileInfo::exists(newest) && !QFile::remove(newest))
        return abandon(QDir::toNativeSeparators(newest));
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(newest).constData()) != 0)
        return abandon(QDir::toNativeSeparators(newest) % u": "_s % errnoText());
    syncPath(folder, true);
    return {};
}

StoreResult ReminderStore::compact()
{
    const bool wasOpen = isOpen();
    if (!wasOpen) {
        const StoreResult r = open();
        if (!r)
            return r;
    }
    // A linked Zol.mdb is compacted in its target's folder and renamed onto
    // the target, so the link keeps pointing at the live data.
    const QString live = livePath();
    const QString liveFolder = QFileInfo(live).absolutePath();
    const QString work = liveFolder % u'/' % QStringView(kCompactFileName);

    auto abandon = [&](const QString &error) {
        QFile::remove(work);
        if (!wasOpen)
            close();
        return fail(StoreError::CompactFailed, error);
    };

    if (QFileInfo::exists(work) && !QFile::remove(work))
        return abandon(QDir::toNativeSeparators(work));
    QString error;
    if (!vacuumInto(QSqlDatabase::database(m_connectionName, false), work, &error))
        return abandon(error);
    const qint64 before = rowCount(QSqlDatabase::database(m_connectionName, false));
    {
        // The copy replaces the live file only once it checks out in full.
        TempConnection copy(work, true);
        if (!copy.ok())
            return abandon(copy.error());
        const QString problem = checkDatabase(copy.db());
        if (!problem.isEmpty())
            return abandon(problem);
        if (rowCount(copy.db()) != before)
            return abandon(u"il numero di promemoria non corrisponde"_s);
    }
    if (!syncPath(work, false))
        return abandon(errnoText());

    close();
    // One atomic step: the directory holds either the old or the new file.
    if (::rename(QFile::encodeName(work).constData(), QFile::encodeName(live).constData()) != 0) {
        error = errnoText();
        QFile::remove(work);
        if (wasOpen)
            open();
        return fail(StoreError::CompactFailed, error);
    }
    syncPath(liveFolder, true);
    if (wasOpen)
        return open();
    return {};
}

QString ReminderStore::livePath() const
{
    const QString path = databasePath();
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

void ReminderStore::removeLeftovers(const QString &backupFolder)
{
    // Each of these copies is used only by the step that makes it; the rename
    // that would have put it in place is that step's last. SQLite's side files
    // of a copy go with it (a journal of a copy is never hot for the live file).
    auto removeWithSideFiles = [](const QString &path) {
        for (const QString &suffix : {QString(), u"-journal"_s, u"-wal"_s, u"-shm"_s}) {
            const QFileInfo info(path + suffix);
            if (info.isFile() && !info.isSymLink())
                QFile::remove(info.filePath());
        }
    };
    QStringList folders{m_dataFolder, QFileInfo(livePath()).absolutePath()};
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders))
        removeWithSideFiles(folder % u'/' % QStringView(kCompactFileName));
    removeWithSideFiles(m_dataFolder % u"/.Zol.mdb.new"_s);

    QStringList backups{m_dataFolder};
    if (!backupFolder.isEmpty())
        backups << QDir::cleanPath(backupFolder);
    backups.removeDuplicates();
    for (const QString &folder : std::as_const(backups))
        removeWithSideFiles(folder % u'/' % QStringView(kBackupFileName) % u".part"_s);
}

} // namespace kelvarin
