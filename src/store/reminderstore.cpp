#include "store/reminderstore.h"

#include "rules/systemerror.h"
#include "store/datafolder.h"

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
const QString kSql5Order = u" ORDER BY Data DESC, ID"_s;
// 5 reduced to what the tick decides before its seen-marking: ID and Visto
// of the due rows, read from the index alone.
const QString kSql5Marks =
    u"SELECT ID, Visto FROM zol WHERE (Data - ggant) <= :now AND NOT Fatto"_s;
// The tray's count and next reminder, over the same index.
const QString kDueCount =
    u"SELECT count(*) FROM zol WHERE (Data - ggant) <= :now AND NOT Fatto"_s;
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

const QString kSelectOne = u"SELECT "_s % kColumns % u" FROM zol WHERE ID = :id"_s;

// The identity of an imported or exported reminder. A unique index, so that
// importing the same file twice cannot store one event twice.
const QString kAddUid = u"ALTER TABLE zol ADD COLUMN UID TEXT"_s;
const QString kCreateUidIndex =
    u"CREATE UNIQUE INDEX IF NOT EXISTS zol_uid ON zol (UID) WHERE UID IS NOT NULL"_s;
const QString kSelectNotDoneWithUid =
    u"SELECT "_s % kColumns % u", UID FROM zol WHERE NOT Fatto ORDER BY Data, ID"_s;
// A UID per row: one random prefix per statement and the row's ID. The
// rows of one statement then sit together in the UID index, which a random
// UID per row would scatter over the whole of it.
const QString kAssignUids = u"UPDATE zol SET UID = :prefix || ID || '@kelvarin' "
                            "WHERE UID IS NULL AND NOT Fatto"_s;
// The export's read: in the table's order, which needs no sort of the whole
// table in memory; the first date comes from its own query.
const QString kVisitNotDoneWithUid =
    u"SELECT "_s % kColumns % u", UID FROM zol WHERE NOT Fatto ORDER BY ID"_s;
const QString kFirstNotDone = u"SELECT min(Data) FROM zol WHERE NOT Fatto"_s;
const QString kUidExists = u"SELECT 1 FROM zol WHERE UID = :uid LIMIT 1"_s;
const QString kSetUid = u"UPDATE zol SET UID = :uid WHERE ID = :id"_s;
const QString kInsertWithUid =
    u"INSERT INTO zol (Data, Note, Tipo, Visto, Fatto, GgIniziale, ggant, UID) "
    "VALUES (:data, :note, :tipo, :visto, :fatto, :gg, :ggant, :uid)"_s;

// The text of due statement 4, 5 or 6, or of the reduced read (0), for a
// table with or without Rinvio.
QString dueSql(int number, bool putOff)
{
    const QString over = putOff ? kPutOffOver : QString();
    switch (number) {
    case 0:
        return kSql5Marks % over;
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
    return busy      ? StoreError::DatabaseBusy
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

Reminder readReminder(const QSqlQuery &q)
{
    Reminder r;
    r.id = q.value(0).toLongLong();
    r.data = DateTime(q.value(1).toDouble());
    r.note = q.value(2).isNull() ? QString() : q.value(2).toString();
    r.tipo = q.value(3).toString();
    r.visto = q.value(4).toLongLong() != 0;
    r.fatto = q.value(5).toLongLong() != 0;
    if (!q.value(6).isNull())
        r.ggIniziale = q.value(6).toInt();
    r.ggant = q.value(7).toInt();
    return r;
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

// SQLITE_BUSY and SQLITE_LOCKED, also as extended codes.
bool isBusy(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 5 || code == 6);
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

// The statements of the open check, on Qt's connection or straight on the
// engine (a short command opens without Qt's driver). The engine's errors
// read as the driver words them: the engine's message, then the step.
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
    int errorCode() const { return m_q.lastError().nativeErrorCode().toInt(); }
    bool busy() const { return isBusy(m_q.lastError()); }

private:
    QSqlQuery m_q;
};

class EngineStatement
{
public:
    EngineStatement(sqlite3 *db, bool) : m_db(db) {}
    ~EngineStatement() { finish(); }
    EngineStatement(const EngineStatement &) = delete;
    EngineStatement &operator=(const EngineStatement &) = delete;

    // Runs the statement up to its first row, as the driver does.
    bool exec(const QString &sql)
    {
        finish();
        m_code = 0;
        m_error.clear();
        const QByteArray text = sql.toUtf8();
        const int rc =
            sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            return fail(rc, "Unable to execute statement");
        return step();
    }
    bool next()
    {
        if (m_rowWaiting) {
            m_rowWaiting = false;
            return true;
        }
        return m_stmt && !m_done && step() && std::exchange(m_rowWaiting, false);
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString text(int column) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    void finish()
    {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        m_rowWaiting = false;
        m_done = false;
    }
    bool failed() const { return m_code != 0; }
    QString errorText() const { return m_error; }
    int errorCode() const { return m_code; }
    bool busy() const { return (m_code & 0xff) == SQLITE_BUSY || (m_code & 0xff) == SQLITE_LOCKED; }

private:
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            m_rowWaiting = true;
            return true;
        }
        m_done = true;
        return rc == SQLITE_DONE || fail(rc, "Unable to fetch row");
    }
    bool fail(int rc, const char *what)
    {
        m_code = rc;
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db)) % u' ' % QLatin1StringView(what);
        m_done = true;
        return false;
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_rowWaiting = false;
    bool m_done = false;
    int m_code = 0;
    QString m_error;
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
    const int code = q.errorCode() & 0xff;
    constexpr int kSqliteBusy = 5;
    constexpr int kSqliteLocked = 6;
    return code == kSqliteBusy || code == kSqliteLocked ? q.errorText() : QString();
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

// Makes the due index on a database that lacks it (once: the schema is looked
// at first, so later opens write nothing) and drops the earlier one. Only
// speeds up: a read-only file, or a table still without ggant, works without.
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
    // An index made before the table had Rinvio is made again with it.
    const auto current = indexes.constFind(kDueIndexName);
    if (current != indexes.cend() && hasPutOff &&
        !current->contains(u"Rinvio"_s, Qt::CaseInsensitive))
        q.exec(u"DROP INDEX "_s % kDueIndexName);
    else if (current != indexes.cend())
        return;
    q.exec(hasPutOff ? kCreateDueIndex : kCreateDueIndexWithoutPutOff);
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
        // The due rows lie scattered over the table: with the default
        // 2 MB cache a tick with thousands of them re-read its pages from
        // the file. The cache grows only as far as pages are read. A
        // listing reads through a memory map instead (see
        // visitNotDoneBefore()), for the whole life of its connection.
        if constexpr (std::is_same_v<Db, sqlite3 *>)
            sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
        else
            statementOn(db).exec(u"PRAGMA cache_size = -32768"_s);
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
            if (!q.exec(kCreateTable) || !q.exec(kCreateDueIndex))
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
    return {};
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

bool ReminderStore::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) &&
           QSqlDatabase::database(m_connectionName, false).isOpen();
}

StoreResult ReminderStore::exec(const QString &sql, const QVariantList &binds)
{
    m_lastError = {};
    if (!isOpen())
        return fail(StoreError::NotOpen, {});
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!q.prepare(sql))
        return failStatement(q.lastError());
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    m_rowsAffected = 0;
    if (!q.exec())
        return failStatement(q.lastError());
    m_rowsAffected = q.numRowsAffected();
    return {};
}

std::optional<QList<Reminder>> ReminderStore::selectReminders(const QString &sql,
                                                              const QVariantList &binds)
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
    if (!q.exec()) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    QList<Reminder> rows;
    while (q.next())
        rows.append(readReminder(q));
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

int ReminderStore::countDueNotSeen(DateTime now)
{
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return -1;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    q.prepare(dueSql(4, m_hasPutOff));
    q.bindValue(u":now"_s, now.serial());
    if (!q.exec() || !q.next()) {
        failStatement(q.lastError());
        return -1;
    }
    return q.value(0).toInt();
}

int ReminderStore::countDue(DateTime now)
{
    m_lastError = {};
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return -1;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    q.prepare(kDueCount % (m_hasPutOff ? kPutOffOver : QString()));
    q.bindValue(u":now"_s, now.serial());
    if (!q.exec() || !q.next()) {
        failStatement(q.lastError());
        return -1;
    }
    return q.value(0).toInt();
}

std::optional<Reminder> ReminderStore::nextToCome(DateTime now)
{
    const std::optional<QList<Reminder>> rows = selectDirect(kNextToCome, now.serial());
    if (!rows || rows->isEmpty())
        return std::nullopt;
    return rows->first();
}

QStringList ReminderStore::glanceStatements()
{
    return {kDueCount % kPutOffOver, kNextToCome};
}

std::optional<bool> ReminderStore::hasReminders()
{
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM zol)")) || !q.next()) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    return q.value(0).toBool();
}

RowSet ReminderStore::dueList(DateTime now)
{
    // Straight from the engine: with thousands of reminders due the list is
    // read at every tick.
    auto fetch = [this](DateTime at) { return selectDirect(dueSql(5, m_hasPutOff), at.serial()); };
    return RowSet(fetch(now).value_or(QList<Reminder>()), fetch);
}

QString ReminderStore::dueMarksStatement()
{
    return dueSql(0, true);
}

std::optional<QList<Reminder>> ReminderStore::dueMarks(DateTime now)
{
    m_lastError = {};
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    q.prepare(dueSql(0, m_hasPutOff));
    q.bindValue(u":now"_s, now.serial());
    if (!q.exec()) {
        fail(StoreError::StatementFailed, q.lastError().text());
        return std::nullopt;
    }
    QList<Reminder> rows;
    while (q.next()) {
        Reminder r;
        r.id = q.value(0).toLongLong();
        r.visto = q.value(1).toLongLong() != 0;
        rows.append(r);
    }
    if (q.lastError().isValid()) {
        fail(StoreError::StatementFailed, q.lastError().text());
        return std::nullopt;
    }
    return rows;
}

StoreResult ReminderStore::markDueSeen(DateTime now)
{
    m_lastError = {};
    if (!isOpen())
        return fail(StoreError::NotOpen, {});
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!q.prepare(dueSql(6, m_hasPutOff)))
        return failStatement(q.lastError());
    q.bindValue(u":now"_s, now.serial());
    if (!q.exec())
        return failStatement(q.lastError());
    m_rowsAffected = q.numRowsAffected();
    return {};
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
    m_lastError = {};
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    if (!m_hasPutOff)
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(kSelectPutOff);
    q.bindValue(0, id);
    if (!q.exec()) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    return DateTime(q.value(0).toDouble());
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

std::optional<QList<EditorListRow>> ReminderStore::selectEditorList()
{
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    if (!q.exec(kSql11)) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    QList<EditorListRow> rows;
    while (q.next()) {
        EditorListRow r;
        r.id = q.value(0).toLongLong();
        r.data = DateTime(q.value(1).toDouble());
        r.memos = q.value(2).toString();
        r.tipo = q.value(3).toString();
        r.ggant = q.value(4).toInt();
        rows.append(r);
    }
    return rows;
}

EditorListSet ReminderStore::editorList()
{
    auto fetch = [this](DateTime) { return selectEditorList(); };
    return EditorListSet(fetch(DateTime()).value_or(QList<EditorListRow>()), fetch);
}

RowSet ReminderStore::allReminders()
{
    auto fetch = [this](DateTime) { return selectReminders(kSql12Select, {}); };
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
            (quint64(ReminderStore::timeOfDayRank(rows->at(i).data)) << 32) | quint64(i);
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

std::optional<QList<Reminder>> ReminderStore::selectDirect(const QString &sql,
                                                           std::optional<double> bind)
{
    m_lastError = {};
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const QVariant handle = db.driver()->handle();
    const QVariantList binds = bind ? QVariantList{*bind} : QVariantList{};
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return selectReminders(sql, binds);
    sqlite3 *engine = *static_cast<sqlite3 *const *>(handle.constData());
    if (!engine)
        return selectReminders(sql, binds);

    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(engine, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc == SQLITE_OK && bind)
        rc = sqlite3_bind_double(stmt, 1, *bind);
    if (rc != SQLITE_OK) {
        fail(StoreError::StatementFailed, QString::fromUtf8(sqlite3_errmsg(engine)));
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    auto textAt = [stmt](int column) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        if (!p)
            return QString();
        const int n = sqlite3_column_bytes(stmt, column);
        return n == 0 ? QStringLiteral("") : QString::fromUtf8(p, n);
    };
    QList<Reminder> rows;
    rows.reserve(m_directRowsHint); // as many as last time: one allocation
    // Rows share a few dozen kind texts: one string each.
    QHash<QByteArray, QString> kinds;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // The columns of kColumns, read as readReminder() reads them.
        Reminder r;
        r.id = sqlite3_column_int64(stmt, 0);
        r.data = DateTime(sqlite3_column_double(stmt, 1));
        r.note = textAt(2);
        const QByteArray tipo(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)),
                              sqlite3_column_bytes(stmt, 3));
        auto kind = kinds.constFind(tipo);
        if (kind == kinds.cend())
            kind = kinds.insert(tipo, QString::fromUtf8(tipo));
        r.tipo = *kind;
        r.visto = sqlite3_column_int64(stmt, 4) != 0;
        r.fatto = sqlite3_column_int64(stmt, 5) != 0;
        if (sqlite3_column_type(stmt, 6) != SQLITE_NULL)
            r.ggIniziale = sqlite3_column_int(stmt, 6);
        r.ggant = sqlite3_column_int(stmt, 7);
        rows.append(std::move(r));
    }
    if (rc != SQLITE_DONE) {
        const int code = rc & 0xff;
        fail(code == SQLITE_BUSY || code == SQLITE_LOCKED ? StoreError::Busy
                                                          : StoreError::StatementFailed,
             QString::fromUtf8(sqlite3_errmsg(engine)));
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    sqlite3_finalize(stmt);
    m_directRowsHint = rows.size() + rows.size() / 16;
    return rows;
}

RowSet ReminderStore::notDoneByTimeOfDay()
{
    auto fetch = [this](DateTime) { return timeOfDayFirst(selectDirect(kSql13)); };
    return RowSet(fetch(DateTime()).value_or(QList<Reminder>()), fetch);
}

RowSet ReminderStore::notDoneByTimeOfDayBefore(DateTime end)
{
    auto fetch = [this, end](DateTime) {
        return timeOfDayFirst(selectDirect(kSql13Before, end.serial()));
    };
    return RowSet(fetch(DateTime()).value_or(QList<Reminder>()), fetch);
}

quint32 ReminderStore::timeOfDayRank(DateTime data)
{
    constexpr quint64 kDayMs = 86'400'000;
    const double serial = data.serial();
    const auto ms = quint64(std::min<double>(
        double(kDayMs), std::llround(std::abs(serial - std::trunc(serial)) * double(kDayMs))));
    return quint32(kDayMs - ms);
}

bool ReminderStore::visitNotDoneBefore(DateTime end,
                                       const std::function<void(const ReminderRowView &)> &visit)
{
    m_lastError = {};
    sqlite3 *engine = m_engine;
    if (!engine && !isOpen()) {
        fail(StoreError::NotOpen, {});
        return false;
    }
    if (!engine) {
        const QVariant handle = QSqlDatabase::database(m_connectionName, false).driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            engine = *static_cast<sqlite3 *const *>(handle.constData());
    }
    if (!engine) {
        const auto rows = selectReminders(kSql13Before, {end.serial()});
        if (!rows)
            return false;
        for (const Reminder &r : *rows) {
            const QByteArray note = r.note.toUtf8();
            const QByteArray tipo = r.tipo.toUtf8();
            visit({r.id, r.data, note, r.note.isNull(), tipo, r.visto, r.fatto, r.ggIniziale,
                   r.ggant});
        }
        return true;
    }

    // Read through a memory map: the pages are not copied into the engine's
    // cache, which on a large table costs more than the read itself. The
    // reading holds the file's shared lock, so no writer can shorten it
    // meanwhile. Qt's connection gives the map up again afterwards.
    if (!m_engine)
        sqlite3_exec(engine, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = kSql13Before.toUtf8();
    int rc = sqlite3_prepare_v2(engine, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_double(stmt, 1, end.serial());
    if (rc == SQLITE_OK) {
        // The columns of kColumns, read as selectDirect() reads them.
        ReminderRowView r;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            r.id = sqlite3_column_int64(stmt, 0);
            r.data = DateTime(sqlite3_column_double(stmt, 1));
            const auto *note = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2));
            r.noteIsNull = !note;
            r.note = note ? QByteArrayView(note, sqlite3_column_bytes(stmt, 2)) : QByteArrayView();
            r.tipo = QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)),
                                    sqlite3_column_bytes(stmt, 3));
            r.visto = sqlite3_column_int64(stmt, 4) != 0;
            r.fatto = sqlite3_column_int64(stmt, 5) != 0;
            r.ggIniziale = sqlite3_column_type(stmt, 6) != SQLITE_NULL
                               ? std::optional<int>(sqlite3_column_int(stmt, 6))
                               : std::nullopt;
            r.ggant = sqlite3_column_int(stmt, 7);
            visit(r);
        }
    }
    const bool done = rc == SQLITE_DONE;
    if (!done) {
        const int code = rc & 0xff;
        fail(code == SQLITE_BUSY || code == SQLITE_LOCKED ? StoreError::Busy
                                                          : StoreError::StatementFailed,
             QString::fromUtf8(sqlite3_errmsg(engine)));
    }
    sqlite3_finalize(stmt);
    if (!m_engine)
        sqlite3_exec(engine, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr);
    return done;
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
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(kSql12Insert);
    const QVariantList binds = rowBinds(r);
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec()) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    return q.lastInsertId().toLongLong();
}

std::optional<qint64> ReminderStore::insertReminder(const Reminder &r, const QString &uid)
{
    m_lastError = {};
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!q.prepare(kInsertWithUid)) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    QVariantList binds = rowBinds(r);
    binds.append(nullable(uid));
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec()) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    return q.lastInsertId().toLongLong();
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
    if (!q.exec(kCreateUidIndex))
        return failStatement(q.lastError());
    return {};
}

std::optional<DateTime> ReminderStore::firstNotDoneDate()
{
    m_lastError = {};
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!q.exec(kFirstNotDone)) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    if (!q.next() || q.value(0).isNull())
        return std::nullopt;
    return DateTime(q.value(0).toDouble());
}

StoreResult ReminderStore::assignMissingUids()
{
    const QString prefix = QUuid::createUuid().toString(QUuid::WithoutBraces) % u'-';
    return exec(kAssignUids, {prefix});
}

bool ReminderStore::visitNotDoneWithUid(
    const std::function<bool(const Reminder &, const QString &)> &visit)
{
    m_lastError = {};
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return false;
    }
    const QVariant handle = QSqlDatabase::database(m_connectionName, false).driver()->handle();
    sqlite3 *engine = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3 *const *>(handle.constData())
        : nullptr;
    if (!engine) {
        const auto rows = notDoneWithUid();
        if (!rows)
            return false;
        for (const auto &[r, uid] : *rows) {
            if (!visit(r, uid))
                return false;
        }
        return true;
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = kVisitNotDoneWithUid.toUtf8();
    int rc = sqlite3_prepare_v2(engine, text.constData(), int(text.size()), &stmt, nullptr);
    auto textAt = [&stmt](int column) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        if (!p)
            return QString();
        const int n = sqlite3_column_bytes(stmt, column);
        return n == 0 ? QStringLiteral("") : QString::fromUtf8(p, n);
    };
    // Rows share a few dozen kind texts: one string each.
    QHash<QByteArray, QString> kinds;
    bool stopped = false;
    if (rc == SQLITE_OK) {
        Reminder r;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            // The columns of kColumns, then UID, read as selectDirect() reads them.
            r.id = sqlite3_column_int64(stmt, 0);
            r.data = DateTime(sqlite3_column_double(stmt, 1));
            r.note = textAt(2);
            const QByteArray tipo(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)),
                                  sqlite3_column_bytes(stmt, 3));
            auto kind = kinds.find(tipo);
            if (kind == kinds.end())
                kind = kinds.insert(tipo, QString::fromUtf8(tipo));
            r.tipo = *kind;
            r.visto = sqlite3_column_int64(stmt, 4) != 0;
            r.fatto = sqlite3_column_int64(stmt, 5) != 0;
            r.ggIniziale = sqlite3_column_type(stmt, 6) != SQLITE_NULL
                               ? std::optional<int>(sqlite3_column_int(stmt, 6))
                               : std::nullopt;
            r.ggant = sqlite3_column_int(stmt, 7);
            if (!visit(r, textAt(8))) {
                stopped = true;
                break;
            }
        }
    }
    const bool done = stopped || rc == SQLITE_DONE;
    if (!done) {
        const int code = rc & 0xff;
        fail(code == SQLITE_BUSY || code == SQLITE_LOCKED ? StoreError::Busy
                                                          : StoreError::StatementFailed,
             QString::fromUtf8(sqlite3_errmsg(engine)));
    }
    sqlite3_finalize(stmt);
    return done && !stopped;
}

std::optional<QList<std::pair<Reminder, QString>>> ReminderStore::notDoneWithUid()
{
    m_lastError = {};
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    if (!q.exec(kSelectNotDoneWithUid)) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    QList<std::pair<Reminder, QString>> rows;
    while (q.next())
        rows.append({readReminder(q), q.value(8).isNull() ? QString() : q.value(8).toString()});
    return rows;
}

std::optional<bool> ReminderStore::uidExists(const QString &uid)
{
    m_lastError = {};
    if (!isOpen()) {
        fail(StoreError::NotOpen, {});
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    q.prepare(kUidExists);
    q.bindValue(0, uid);
    if (!q.exec()) {
        failStatement(q.lastError());
        return std::nullopt;
    }
    return q.next();
}

StoreResult ReminderStore::setUid(qint64 id, const QString &uid)
{
    return exec(kSetUid, {uid, id});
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
