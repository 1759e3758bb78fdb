#pragma once

#include "store/storeerror.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace kelvarin {

class ReminderStore;

// What the last sync left of one calendar object: where it is on the server,
// the server's ETag then, and a hash of the local content then.
struct SyncStatusRow
{
    QString uid;
    QString href;
    QString etag;
    QString hash;
};

// The sync's own tables in the store's file, on its connection (so they share
// its transactions): sync_stato, one row per object, and sync_calendario,
// the calendar synced with and its sync token.
class SyncStatus
{
public:
    explicit SyncStatus(ReminderStore &store) : m_store(store) {}

    // Makes the tables when missing. Busy when another process holds the file.
    StoreResult migrate();

    // The calendar the rows belong to; a different one empties them.
    StoreResult useCalendar(const QString &calendar);
    std::optional<QString> token();
    StoreResult setToken(const QString &token);

    std::optional<QHash<QString, SyncStatusRow>> rows(); // by UID
    StoreResult put(const SyncStatusRow &row);
    StoreResult remove(const QString &uid);

    // Every row of zol with its UID (stored or its own): ID -> UID.
    std::optional<QHash<qint64, QString>> rowUids();

private:
    StoreResult exec(const QString &sql, const QVariantList &binds);

    ReminderStore &m_store;
};

} // namespace kelvarin
