/*
 * Passes the outcome of a tick or put-off to the store and turns the store's result into a bool
 * with an optional error text.
 */
#include "alerts/storetickwriter.h"

#include "store/reminderstore.h"

namespace kelvarin {

namespace {
bool report(const StoreResult &r, QString *error)
{
    // A null `error` is allowed, and on success its text stays untouched.
    if (!r.ok() && error)
        *error = r.message();
    return r.ok();
}
} // namespace

bool StoreTickWriter::markDone(qint64 id, QString *error)
{
    return report(m_store.markDone(id), error);
}

bool StoreTickWriter::moveTo(qint64 id, DateTime next, QString *error)
{
    return report(m_store.moveToDate(id, next), error);
}

bool StoreTickWriter::putOff(qint64 id, DateTime until, QString *error)
{
    return report(m_store.putOff(id, until), error);
}

} // namespace kelvarin
