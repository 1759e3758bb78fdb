#include "sync/syncengine.h"

#include "store/reminderstore.h"
#include "store/syncstatus.h"
#include "sync/calendarcodec.h"
#include "sync/davclient.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringBuilder>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

// A 412 on every try means another client writes as fast as we do.
constexpr int kMaxPasses = 4;
constexpr int kStatusBatch = 200;

struct RemoteItem
{
    QString href;
    QString etag;
    std::optional<Reminder> reminder; // set when it was fetched
    QString hash;
};

struct LocalItem
{
    Reminder reminder;
    QString hash;
};

QString plural(int n, const QString &one, const QString &many)
{
    return QString::number(n) % u' ' % (n == 1 ? one : many);
}

QString fileNameFor(const QString &uid)
{
    static const QRegularExpression safe(u"^[A-Za-z0-9._-]{1,120}$"_s);
    if (safe.match(uid).hasMatch())
        return uid % u".ics"_s;
    return QString::fromLatin1(
               QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex().left(40))
        % u".ics"_s;
}

SyncResult failed(const QString &message)
{
    SyncResult r;
    r.error = message;
    return r;
}

} // namespace

QString SyncResult::summary() const
{
    if (needsConfirmation)
        return question;
    if (!ok)
        return u"Sincronizzazione non riuscita: "_s % error;
    QString s = u"Sincronizzato: "_s % plural(received, u"ricevuto"_s, u"ricevuti"_s) % u", "_s
        % plural(sent, u"inviato"_s, u"inviati"_s);
    if (conflicts > 0)
        s += u", "_s % plural(conflicts, u"conflitto"_s, u"conflitti"_s)
            % u" (le versioni scartate sono in "_s % conflictsFile % u')';
    return s;
}

QString contentHash(const Reminder &r)
{
    QByteArray s;
    s += QByteArray::number(qRound64(r.data.serial() * 86400000.0)) + '\x1f';
    s += (r.note.isNull() ? QByteArray("\x00", 1) : r.note.toUtf8()) + '\x1f';
    s += r.tipo.toUtf8() + '\x1f';
    s += (r.fatto ? "1" : "0") + QByteArray("\x1f");
    s += (r.ggIniziale ? QByteArray::number(*r.ggIniziale) : QByteArray("-")) + '\x1f';
    s += QByteArray::number(r.ggant);
    return QString::fromLatin1(QCryptographicHash::hash(s, QCryptographicHash::Sha256).toHex());
}

SyncEngine::SyncEngine(ReminderStore &store, DavClient &client, QUrl calendar,
                       const CalendarCodec &codec)
    : m_store(store), m_client(client), m_calendar(std::move(calendar)), m_codec(codec)
{
    QString path = m_calendar.path();
    if (!path.endsWith(u'/'))
        m_calendar.setPath(path + u'/');
}

SyncResult SyncEngine::run(const SyncOptions &options)
{
    SyncResult result;
    const int before = m_client.requests();
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        result.ok = false;
        result.error.clear();
        if (runOnce(options, result) == Pass::Done) {
            result.roundTrips = m_client.requests() - before;
            return result;
        }
    }
    result.ok = false;
    result.error = u"il calendario cambia sul server mentre lo sincronizzo: riprova più tardi"_s;
    return result;
}

SyncEngine::Pass SyncEngine::runOnce(const SyncOptions &options, SyncResult &result)
{
    auto storeFailed = [&](const StoreResult &s) {
        const int sent = result.sent;
        result = failed(s.message());
        result.sent = sent;
        result.busy = s.error == StoreError::Busy;
        return Pass::Done;
    };
    auto serverFailed = [&] {
        const int sent = result.sent;
        result = failed(m_client.lastError());
        result.sent = sent;
        return Pass::Done;
    };

    SyncStatus status(m_store);
    if (auto s = m_store.migrateUid(); !s)
        return storeFailed(s);
    if (auto s = status.migrate(); !s)
        return storeFailed(s);
    if (auto s = status.useCalendar(m_calendar.toString(QUrl::RemoveUserInfo)); !s)
        return storeFailed(s);
    const auto token = status.token();
    const auto known = status.rows();
    const auto uids = status.rowUids();
    const RowSet all = m_store.allReminders();
    if (!token || !known || !uids || !m_store.lastError())
        return storeFailed(m_store.lastError() ? StoreResult{StoreError::StatementFailed, {}}
                                               : m_store.lastError());

    // What the server holds now: from the status and the changes since the
    // token, or whole.
    const auto listing = m_client.list(m_calendar, *token);
    if (!listing)
        return serverFailed();
    QHash<QString, QString> remoteEtags; // href -> ETag
    if (!listing->full) {
        for (const SyncStatusRow &row : *known)
            remoteEtags.insert(row.href, row.etag);
        for (const QString &href : listing->deleted)
            remoteEtags.remove(m_client.resolve(href).path());
    }
    for (const DavObject &o : listing->objects)
        remoteEtags.insert(m_client.resolve(o.href).path(), o.etag);

    QHash<QString, QString> uidOfHref;
    for (const SyncStatusRow &row : *known)
        uidOfHref.insert(row.href, row.uid);

    QHash<QString, RemoteItem> remote; // by UID
    QStringList toFetch;
    for (auto it = remoteEtags.cbegin(); it != remoteEtags.cend(); ++it) {
        const auto u = uidOfHref.constFind(it.key());
        if (u != uidOfHref.cend() && known->value(*u).etag == it.value() && !it.value().isEmpty())
            remote.insert(*u, RemoteItem{it.key(), it.value(), std::nullopt, known->value(*u).hash});
        else
            toFetch << it.key();
    }
    if (!toFetch.isEmpty()) {
        // Most of the calendar to read (a first sync): one query for all of
        // it instead of a multiget per batch.
        const bool whole = toFetch.size() > m_client.multigetBatch() &&
                           toFetch.size() * 4 >= remoteEtags.size();
        const auto fetched =
            whole ? m_client.fetchAll(m_calendar) : m_client.multiget(m_calendar, toFetch);
        if (!fetched)
            return serverFailed();
        const QSet<QString> wanted(toFetch.cbegin(), toFetch.cend());
        for (const DavObject &o : *fetched) {
            // The query also brings what the listing found unchanged, and
            // what came after it (the next sync's).
            if (whole && !wanted.contains(m_client.resolve(o.href).path()))
                continue;
            QString uid;
            const auto r = m_codec.read(o.data, options.saturdayIsHoliday, &uid);
            if (!r || remote.contains(uid))
                continue; // not a reminder, or a second object with one UID: left alone
            remote.insert(uid, RemoteItem{m_client.resolve(o.href).path(), o.etag, r, contentHash(*r)});
        }
    }

    QHash<QString, LocalItem> local;
    for (const Reminder &r : all.rows()) {
        const QString uid = uids->value(r.id);
        if (!uid.isEmpty())
            local.insert(uid, LocalItem{r, contentHash(r)});
    }

    // The decisions, nothing written yet.
    struct Upload { QString uid; Reminder reminder; QString href; QString etag; QString hash; };
    struct RemoteDelete { QString uid; QString href; QString etag; };
    QList<Upload> uploads;
    QList<RemoteDelete> remoteDeletes;
    QList<std::pair<QString, Reminder>> localInserts;
    QList<std::pair<Reminder, QString>> localUpdates; // with the remote hash
    QList<std::pair<qint64, QString>> localDeletes;
    QList<SyncStatusRow> statusPuts;
    QStringList statusRemoves;
    QList<std::pair<Reminder, QString>> losers;

    const QString base = m_calendar.path();
    QSet<QString> every;
    for (auto it = local.cbegin(); it != local.cend(); ++it)
        every.insert(it.key());
    for (auto it = remote.cbegin(); it != remote.cend(); ++it)
        every.insert(it.key());
    for (auto it = known->cbegin(); it != known->cend(); ++it)
        every.insert(it.key());

    auto takeRemote = [&](const QString &uid, const RemoteItem &r, const LocalItem *l) {
        if (l) {
            Reminder next = *r.reminder;
            next.id = l->reminder.id;
            // Seen stays a local matter, unless the date moved.
            next.visto = l->reminder.data == next.data && l->reminder.visto;
            localUpdates.append({next, r.hash});
        } else {
            localInserts.append({uid, *r.reminder});
        }
        statusPuts.append({uid, r.href, r.etag, r.hash});
    };

    for (const QString &uid : std::as_const(every)) {
        const auto li = local.constFind(uid);
        const auto ri = remote.constFind(uid);
        const auto si = known->constFind(uid);
        const LocalItem *l = li != local.cend() ? &*li : nullptr;
        const RemoteItem *r = ri != remote.cend() ? &*ri : nullptr;
        const SyncStatusRow *s = si != known->cend() ? &*si : nullptr;

        if (l && !r) {
            if (s && s->hash == l->hash) {
                localDeletes.append({l->reminder.id, uid}); // deleted on the server
            } else {
                // New here, or changed here after the server dropped it: kept.
                uploads.append({uid, l->reminder, base % fileNameFor(uid), {}, l->hash});
            }
        } else if (!l && r) {
            const QString remoteHash = r->reminder ? r->hash : s ? s->hash : QString();
            if (s && remoteHash == s->hash)
                remoteDeletes.append({uid, r->href, r->etag}); // deleted here
            else if (r->reminder)
                takeRemote(uid, *r, nullptr); // new there, or changed there after a delete here
        } else if (l && r) {
            const bool localChanged = !s || s->hash != l->hash;
            const bool remoteChanged = !s || (r->reminder && r->hash != s->hash);
            if (r->reminder && r->hash == l->hash) {
                // The same content on both sides: no conflict, only the status.
                if (!s || s->etag != r->etag || s->hash != l->hash || s->href != r->href)
                    statusPuts.append({uid, r->href, r->etag, l->hash});
            } else if (localChanged && remoteChanged) {
                // The server's version is the one others already have: it
                // wins, and this side's is kept in the conflicts file.
                losers.append({l->reminder, uid});
                takeRemote(uid, *r, l);
            } else if (localChanged) {
                uploads.append({uid, l->reminder, r->href, r->etag, l->hash});
            } else if (remoteChanged) {
                takeRemote(uid, *r, l);
            } else if (s->etag != r->etag) {
                statusPuts.append({uid, r->href, r->etag, s->hash});
            }
        } else if (s) {
            statusRemoves << uid; // gone on both sides
        }
    }

    // An emptied server or a wrong calendar must not empty the other side.
    if (!options.allowMassDeletion) {
        const bool manyHere = localDeletes.size() * 2 > local.size() && !localDeletes.isEmpty();
        const bool manyThere = remoteDeletes.size() * 2 > remote.size() && !remoteDeletes.isEmpty();
        if (manyHere || manyThere) {
            result.needsConfirmation = true;
            result.question = manyHere
                ? u"La sincronizzazione cancellerebbe "_s % QString::number(localDeletes.size())
                    % u" promemoria su "_s % QString::number(local.size())
                    % u" di questo computer: nulla è stato cambiato. Confermare la cancellazione?"_s
                : u"La sincronizzazione cancellerebbe dal server "_s
                    % QString::number(remoteDeletes.size()) % u" promemoria su "_s
                    % QString::number(remote.size())
                    % u": nulla è stato cambiato. Confermare la cancellazione?"_s;
            return Pass::Done;
        }
    }

    // The server first; each status row only once the server confirmed.
    // They are written in short batches with no request in between, so a
    // running Kelvarin never waits on the network for the file; a kill
    // loses at most a batch, which the next sync finds identical on both
    // sides.
    QList<std::function<StoreResult()>> pending;
    auto flush = [&]() -> StoreResult {
        if (pending.isEmpty())
            return {};
        if (auto s = m_store.beginTransaction(); !s)
            return s;
        for (const auto &write : std::as_const(pending))
            if (auto s = write(); !s) {
                m_store.rollback();
                return s;
            }
        pending.clear();
        return m_store.commit();
    };
    auto noteStatus = [&](std::function<StoreResult()> write) -> StoreResult {
        pending.append(std::move(write));
        return pending.size() >= kStatusBatch ? flush() : StoreResult{};
    };
    auto endBatch = flush;

    // Several writes are in flight at once; each status row is noted as its
    // answer comes. A 412 or a failure starts no further write, and the
    // writes already sent are still waited for and noted.
    enum class Stop { No, Again, Server, Store };
    Stop stop = Stop::No;
    StoreResult storeError;
    auto writeAll = [&](const QList<DavWriteRequest> &writes,
                        const std::function<SyncStatusRow(qsizetype, const DavWrite &)> &row) {
        m_client.writeAll(writes, [&](qsizetype i, const DavWrite &w) {
            if (stop == Stop::Store)
                return false;
            if (w.changedMeanwhile()) {
                if (stop == Stop::No)
                    stop = Stop::Again;
                return false;
            }
            const bool gone = writes.at(i).remove && w.status == 404;
            if (!w.ok() && !gone) {
                stop = Stop::Server;
                return false;
            }
            ++result.sent;
            const SyncStatusRow r = row(i, w);
            auto s = writes.at(i).remove
                ? noteStatus([&status, uid = r.uid] { return status.remove(uid); })
                : noteStatus([&status, r] { return status.put(r); });
            if (!s) {
                stop = Stop::Store;
                storeError = s;
                return false;
            }
            if (m_afterServerWrite)
                m_afterServerWrite();
            return stop == Stop::No;
        });
    };

    QList<DavWriteRequest> deletes;
    for (const RemoteDelete &d : remoteDeletes)
        deletes.append(DavWriteRequest{d.href, {}, d.etag, true});
    writeAll(deletes, [&](qsizetype i, const DavWrite &) {
        return SyncStatusRow{remoteDeletes.at(i).uid, {}, {}, {}};
    });
    if (stop == Stop::No) {
        QList<DavWriteRequest> puts;
        for (const Upload &u : uploads)
            puts.append(DavWriteRequest{
                u.href, m_codec.write(u.reminder, u.uid, options.saturdayIsHoliday, options.now),
                u.etag, false});
        // Without an ETag in the answer the next sync fetches the object and
        // finds its content unchanged.
        writeAll(puts, [&](qsizetype i, const DavWrite &w) {
            const Upload &u = uploads.at(i);
            return SyncStatusRow{u.uid, m_client.resolve(u.href).path(), w.etag, u.hash};
        });
    }
    if (stop == Stop::Store)
        return storeFailed(storeError); // its batch was rolled back
    if (auto s = endBatch(); !s)
        return storeFailed(s);
    if (stop == Stop::Again)
        return Pass::Again;
    if (stop == Stop::Server)
        return serverFailed();

    // The versions that lost, kept before anything here changes.
    if (!losers.isEmpty()) {
        const QString name = u"Conflitti sincronizzazione "_s
            % options.now.toQDateTime().toString(u"yyyy-MM-dd HH.mm.ss"_s) % u".ics"_s;
        const QString path = m_store.dataFolder() % u'/' % name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return storeFailed({StoreError::StatementFailed,
                                u"non posso scrivere "_s % QDir::toNativeSeparators(path)});
        const bool written =
            m_codec.writeCalendar(losers, options.saturdayIsHoliday, options.now,
                                  [&file](const QByteArray &t) { return file.write(t) == t.size(); })
            && file.flush();
        file.close();
        if (!written)
            return storeFailed({StoreError::StatementFailed,
                                u"non posso scrivere "_s % QDir::toNativeSeparators(path)});
        result.conflicts = int(losers.size());
        result.conflictsFile = QDir::toNativeSeparators(path);
    }

    // Everything of this side in one transaction, with its status rows and
    // the token: killed halfway, nothing of it happened.
    if (auto s = m_store.beginTransaction(); !s)
        return storeFailed(s);
    auto local_fail = [&](const StoreResult &s) {
        m_store.rollback();
        return storeFailed(s);
    };
    for (const auto &[uid, r] : localInserts)
        if (!m_store.insertReminder(r, uid))
            return local_fail(m_store.lastError());
    for (const auto &[r, hash] : localUpdates)
        if (auto s = m_store.updateReminder(r); !s)
            return local_fail(s);
    for (const auto &[id, uid] : localDeletes) {
        if (auto s = m_store.deleteReminder(id); !s)
            return local_fail(s);
        if (auto s = status.remove(uid); !s)
            return local_fail(s);
    }
    for (const SyncStatusRow &row : statusPuts)
        if (auto s = status.put(row); !s)
            return local_fail(s);
    for (const QString &uid : statusRemoves)
        if (auto s = status.remove(uid); !s)
            return local_fail(s);
    // Our own writes come back as changes at the next listing; their ETags
    // are known, so they cost no fetch.
    if (auto s = status.setToken(listing->syncToken); !s)
        return local_fail(s);
    if (auto s = m_store.commit(); !s)
        return local_fail(s);
    result.received += int(localInserts.size() + localUpdates.size() + localDeletes.size());
    result.ok = true;
    return Pass::Done;
}

} // namespace kelvarin
