/*
 * Runs SQL straight on an SQLite connection that is borrowed: nothing here closes it. EngineQuery
 * prepares and binds in its constructor; the caller then loops on next(), reads columns between
 * steps, and asks failure() afterwards, because next() returns false both at the end and on an
 * error. EngineStatement can be reused: each exec() drops the previous statement and already takes
 * the first step.
 */
#include "store/enginereader.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringBuilder>
#include <QVariant>
#include <sqlite3.h>
#include <utility>

namespace kelvarin {

bool isBusyCode(int code)
{
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517 (0x205),
    // and 517 & 0xff gives 5, SQLITE_BUSY.
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool isBusy(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Qt carries the code as text; an empty one does not parse, so an error without a native code
    // counts as not busy.
    return ok && isBusyCode(code);
}

StoreError errorForCode(int code)
{
    return isBusyCode(code) ? StoreError::Busy : StoreError::StatementFailed;
}

StoreResult engineFailure(sqlite3 *db, int code)
{
    return {errorForCode(code), QString::fromUtf8(sqlite3_errmsg(db))};
}

sqlite3 *engineOf(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    if (!driver)
        return nullptr;
    const QVariant handle = driver->handle();
    // The type name must match before the cast below, which reads the variant's storage as a
    // sqlite3 pointer.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

EngineQuery::EngineQuery(sqlite3 *db, const QString &sql, const QVariantList &binds) : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    m_rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr);
    // The first failed bind ends the loop and stays in m_rc, so next() refuses to step and
    // failure() reports it. SQLite numbers parameters from 1, hence i + 1.
    for (int i = 0; m_rc == SQLITE_OK && i < binds.size(); ++i) {
        const QVariant &v = binds.at(i);
        // A variant built from a type alone is null yet still reports that type, so null is tested
        // first; otherwise a null int would be bound as 0.
        switch (v.isNull() ? QMetaType::UnknownType : v.typeId()) {
        case QMetaType::UnknownType:
            m_rc = sqlite3_bind_null(m_stmt, i + 1);
            break;
        case QMetaType::Double:
            m_rc = sqlite3_bind_double(m_stmt, i + 1, v.toDouble());
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            m_rc = sqlite3_bind_int64(m_stmt, i + 1, v.toLongLong());
            break;
        default: {
            const QByteArray utf8 = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this case
            // ends.
            m_rc = sqlite3_bind_text(m_stmt, i + 1, utf8.constData(), int(utf8.size()),
                                     SQLITE_TRANSIENT);
        }
        }
    }
}

EngineQuery::~EngineQuery()
{
    sqlite3_finalize(m_stmt);
}

bool EngineQuery::next()
{
    // Stepping again after SQLITE_DONE would restart the statement from its first row.
    if (m_rc != SQLITE_OK && m_rc != SQLITE_ROW)
        return false;
    m_rc = sqlite3_step(m_stmt);
    return m_rc == SQLITE_ROW;
}

StoreResult EngineQuery::failure() const
{
    if (m_rc == SQLITE_OK || m_rc == SQLITE_ROW || m_rc == SQLITE_DONE)
        return {};
    return engineFailure(m_db, m_rc);
}

QString EngineQuery::text(int column) const
{
    // The text is fetched before its length: this call may convert the value to UTF-8, and the
    // byte count must be that of the converted form.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return QString();
    const int n = sqlite3_column_bytes(m_stmt, column);
    return n == 0 ? QStringLiteral("") : QString::fromUtf8(p, n);
}

qint64 EngineQuery::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double EngineQuery::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

// Carries over each field of the view, so one r can serve row after row, and its texts outlive the
// next step.
void EngineQuery::decodeRow(Reminder &r)
{
    ReminderRowView v;
    decodeRow(v);
    r.id = v.id;
    r.data = v.data;
    r.note = v.noteIsNull ? QString()
             : v.note.isEmpty() ? QStringLiteral("")
                                : QString::fromUtf8(v.note);
    // Looked up without a copy of the bytes; copied once per kind.
    const QByteArray tipo = QByteArray::fromRawData(v.tipo.data(), v.tipo.size());
    auto kind = m_kinds.constFind(tipo);
    // The lookup key only borrows the engine's buffer, so the stored key is a deep copy. A
    // thousand rows of three kinds cost three decodes.
    if (kind == m_kinds.cend())
        kind = m_kinds.insert(QByteArray(tipo.constData(), tipo.size()), QString::fromUtf8(tipo));
    r.tipo = *kind;
    r.visto = v.visto;
    r.fatto = v.fatto;
    r.ggIniziale = v.ggIniziale;
    r.ggant = v.ggant;
}

void EngineQuery::decodeRow(ReminderRowView &r) const
{
    r.id = sqlite3_column_int64(m_stmt, 0);
    r.data = DateTime(sqlite3_column_double(m_stmt, 1));
    const auto *note = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, 2));
    r.noteIsNull = !note;
    r.note = note ? QByteArrayView(note, sqlite3_column_bytes(m_stmt, 2)) : QByteArrayView();
    r.tipo = QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, 3)),
                            sqlite3_column_bytes(m_stmt, 3));
    r.visto = sqlite3_column_int64(m_stmt, 4) != 0;
    r.fatto = sqlite3_column_int64(m_stmt, 5) != 0;
    // The type is checked first because a NULL would read as 0.
    r.ggIniziale = sqlite3_column_type(m_stmt, 6) != SQLITE_NULL
                       ? std::optional<int>(sqlite3_column_int(m_stmt, 6))
                       : std::nullopt;
    r.ggant = sqlite3_column_int(m_stmt, 7);
}

// True means the statement ran, even without rows; next() then tells whether there is one.
bool EngineStatement::exec(const QString &sql)
{
    finish();
    m_code = 0;
    m_error.clear();
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        return fail(rc, "Unable to execute statement");
    return step();
}

bool EngineStatement::next()
{
    if (m_rowWaiting) {
        m_rowWaiting = false;
        return true;
    }
    // step() is true for a row and for the end alike; the exchange tells them apart and consumes
    // the row. With two rows, exec() reaches row 1, the first next() hands it over, the second
    // steps to row 2, and the third meets the end and returns false.
    return m_stmt && !m_done && step() && std::exchange(m_rowWaiting, false);
}

qint64 EngineStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString EngineStatement::text(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
}

// Leaves m_code and m_error alone, so a failure can still be read afterwards.
void EngineStatement::finish()
{
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_rowWaiting = false;
    m_done = false;
}

bool EngineStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_rowWaiting = true;
        return true;
    }
    m_done = true;
    return rc == SQLITE_DONE || fail(rc, "Unable to fetch row");
}

bool EngineStatement::fail(int rc, const char *what)
{
    m_code = rc;
    // Taken at once, before another call on the connection replaces the message.
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db)) % u' ' % QLatin1StringView(what);
    m_done = true;
    return false;
}

} // namespace kelvarin
