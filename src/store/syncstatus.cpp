/*
 * Keeps the sync's bookkeeping in two tables, using the store's own named connection. Changes go
 * through exec(), which refuses to run while the store is closed; the reads run their query
 * directly and answer nullopt when it fails. migrate() has to come before everything that touches
 * the two tables, and useCalendar() before setToken(), which only updates the single row that
 * useCalendar() inserts.
 */
#include "store/syncstatus.h"

#include "store/reminderstore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

StoreResult failure(const QSqlError &e)
{
    // SQLITE_BUSY and SQLITE_LOCKED: another process holds the file.
    const QString code = e.nativeErrorCode();
    // The driver hands the code over as text, so it is compared as text; any other code becomes
    // StatementFailed.
    if (code == u"5"_s || code == u"6"_s)
        return {StoreError::Busy, e.text()};
    return {StoreError::StatementFailed, e.text()};
}

} // namespace

StoreResult SyncStatus::exec(const QString &sql, const QVariantList &binds)
{
    if (!m_store.isOpen())
        return {StoreError::NotOpen, {}};
    // The false keeps database() from opening a closed connection by itself.
    QSqlQuery q(QSqlDatabase::database(m_store.connectionName(), false));
    if (!q.prepare(sql))
        return failure(q.lastError());
    // Values bind by position, so the list must follow the order of the question marks in the
    // statement.
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec())
        return failure(q.lastError());
    return {};
}

StoreResult SyncStatus::migrate()
{
    if (auto r = exec(u"CREATE TABLE IF NOT EXISTS sync_stato (uid TEXT PRIMARY KEY NOT NULL, "
                      "href TEXT NOT NULL, etag TEXT NOT NULL, hash TEXT NOT NULL)"_s, {});
        !r)
        return r;
    // The primary key together with CHECK (id = 1) allows one row at most, so there is one
    // calendar and one token for the whole file.
    return exec(u"CREATE TABLE IF NOT EXISTS sync_calendario (id INTEGER PRIMARY KEY CHECK (id = 1), "
                "indirizzo TEXT NOT NULL, token TEXT NOT NULL DEFAULT '')"_s,
                {});
}

StoreResult SyncStatus::useCalendar(const QString &calendar)
{
    QSqlQuery q(QSqlDatabase::database(m_store.connectionName(), false));
    if (!q.exec(u"SELECT indirizzo FROM sync_calendario WHERE id = 1"_s))
        return failure(q.lastError());
    // The same calendar again leaves its rows and its token as they are.
    if (q.next() && q.value(0).toString() == calendar)
        return {};
    // Ends the SELECT, so that it is no longer active on the connection when the statements below
    // write.
    q.finish();
    // Another calendar: what was known of the old one says nothing of it.
    if (auto r = exec(u"DELETE FROM sync_stato"_s, {}); !r)
        return r;
    // The token is emptied along with the rows: CalDavClient::list() takes an empty token as a
    // request for the whole collection.
    return exec(u"INSERT OR REPLACE INTO sync_calendario (id, indirizzo, token) VALUES (1, ?, '')"_s,
                {calendar});
}

std::optional<QString> SyncStatus::token()
{
    QSqlQuery q(QSqlDatabase::database(m_store.connectionName(), false));
    if (!q.exec(u"SELECT token FROM sync_calendario WHERE id = 1"_s))
        return std::nullopt;
    // No row yet gives an empty string inside the optional, which a caller can tell from nullopt,
    // a failed query.
    return q.next() ? q.value(0).toString() : QString();
}

StoreResult SyncStatus::setToken(const QString &token)
{
    // A server without sync-collection gives no token: stored empty, as a
    // null would break the column's NOT NULL.
    return exec(u"UPDATE sync_calendario SET token = ? WHERE id = 1"_s,
                {token.isNull() ? u""_s : token});
}

std::optional<QHash<QString, SyncStatusRow>> SyncStatus::rows()
{
    QSqlQuery q(QSqlDatabase::database(m_store.connectionName(), false));
    q.setForwardOnly(true);
    if (!q.exec(u"SELECT uid, href, etag, hash FROM sync_stato"_s))
        return std::nullopt;
    QHash<QString, SyncStatusRow> out;
    while (q.next()) {
        SyncStatusRow r{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString()};
        out.insert(r.uid, r);
    }
    return out;
}

StoreResult SyncStatus::put(const SyncStatusRow &row)
{
    return exec(u"INSERT OR REPLACE INTO sync_stato (uid, href, etag, hash) VALUES (?, ?, ?, ?)"_s,
                {row.uid, row.href, row.etag, row.hash});
}

StoreResult SyncStatus::remove(const QString &uid)
{
    // Removing a UID that has no row matches nothing and still succeeds.
    return exec(u"DELETE FROM sync_stato WHERE uid = ?"_s, {uid});
}

std::optional<QHash<qint64, QString>> SyncStatus::rowUids()
{
    QSqlQuery q(QSqlDatabase::database(m_store.connectionName(), false));
    q.setForwardOnly(true);
    if (!q.exec(u"SELECT ID, UID FROM zol"_s))
        return std::nullopt;
    QHash<qint64, QString> out;
    // A null UID column is passed on as a null string, and rowUid() settles the UID from that and
    // the ID.
    while (q.next())
        out.insert(q.value(0).toLongLong(),
                   m_store.rowUid(q.value(0).toLongLong(),
                                  q.isNull(1) ? QString() : q.value(1).toString()));
    return out;
}

} // namespace kelvarin
