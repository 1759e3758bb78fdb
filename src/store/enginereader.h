#pragma once

#include "rules/datetime.h"
#include "rules/reminder.h"
#include "store/storeerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <optional>

class QSqlDatabase;
class QSqlError;
struct sqlite3;
struct sqlite3_stmt;

namespace kelvarin {

// One row of zol as the engine hands it over: the texts are UTF-8 and only
// valid during the call that receives them.
struct ReminderRowView
{
    qint64 id = 0;
    DateTime data;
    QByteArrayView note; // empty and noteIsNull for a NULL note
    bool noteIsNull = true;
    QByteArrayView tipo;
    bool visto = false;
    bool fatto = false;
    std::optional<int> ggIniziale;
    int ggant = 0;
};

// SQLITE_BUSY or SQLITE_LOCKED, also as an extended code: another
// connection held the file past the busy timeout.
bool isBusyCode(int code);
bool isBusy(const QSqlError &error);
// The store's error for an engine result code that is not a success.
StoreError errorForCode(int code);
StoreResult engineFailure(sqlite3 *db, int code);

// The engine under Qt's SQLite connection; nullptr when the driver is another.
sqlite3 *engineOf(const QSqlDatabase &db);

// One statement prepared straight on the engine with its values bound in
// order (numbers, texts, null), read row by row. A reminder row holds the 8
// columns of the table's layout first.
class EngineQuery
{
public:
    EngineQuery(sqlite3 *db, const QString &sql, const QVariantList &binds = {});
    ~EngineQuery();
    EngineQuery(const EngineQuery &) = delete;
    EngineQuery &operator=(const EngineQuery &) = delete;

    // The next row; false at the end or on a failure (see failure()).
    bool next();
    // Ok at the end of the rows (or while rows are left), else what went wrong.
    StoreResult failure() const;

    // The columns of a reminder row into r. Kind texts repeat over the rows:
    // each is decoded once.
    void decodeRow(Reminder &r);
    // The same columns without copying the texts (valid until next()).
    void decodeRow(ReminderRowView &r) const;
    // A text column: null for NULL, empty (not null) for ''.
    QString text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = 0;
    QHash<QByteArray, QString> m_kinds;
};

// The statements of the open checks straight on the engine, worded as Qt's
// driver words its errors: the engine's message, then the step.
class EngineStatement
{
public:
    EngineStatement(sqlite3 *db, bool) : m_db(db) {}
    ~EngineStatement() { finish(); }
    EngineStatement(const EngineStatement &) = delete;
    EngineStatement &operator=(const EngineStatement &) = delete;

    // Runs the statement up to its first row, as the driver does.
    bool exec(const QString &sql);
    bool next();
    qint64 integer(int column) const;
    QString text(int column) const;
    void finish();
    bool failed() const { return m_code != 0; }
    QString errorText() const { return m_error; }
    bool busy() const { return isBusyCode(m_code); }

private:
    bool step();
    bool fail(int rc, const char *what);

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_rowWaiting = false;
    bool m_done = false;
    int m_code = 0;
    QString m_error;
};

} // namespace kelvarin
