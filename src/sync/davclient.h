#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace kelvarin {

struct CalendarCodec;

// A calendar found on the server.
struct DavCalendar
{
    QUrl url;
    QString displayName;
};

// One object of a calendar collection.
struct DavObject
{
    QString href; // the path on the server, as the server writes it
    QString etag;
    QByteArray data; // the iCalendar text (multiget only)
};

// The objects of a collection: all of them (full), or only what changed
// since the token given (deleted lists the hrefs gone).
struct DavListing
{
    QList<DavObject> objects;
    QStringList deleted;
    QString syncToken; // empty: the server offers no sync-collection
    bool full = true;
};

// The outcome of a PUT or DELETE.
struct DavWrite
{
    int status = 0;          // HTTP status; 0 when no answer came
    QString etag;            // the new ETag, when the server gave it
    bool ok() const { return status >= 200 && status < 300; }
    bool changedMeanwhile() const { return status == 412; }
};

// One write of a batch: a PUT of data (If-Match: etag, or If-None-Match: *
// when etag is empty), or a DELETE with If-Match: etag.
struct DavWriteRequest
{
    QString href;
    QByteArray data;
    QString etag;
    bool remove = false;
};

// What the sync asks of a CalDAV server; CalDavClient says how. The client
// lives in the network module, so the program reaches it through this.
class DavClient
{
public:
    virtual ~DavClient() = default;

    virtual void setTimeout(int ms) = 0;
    virtual std::optional<QList<DavCalendar>> discover() = 0;
    virtual std::optional<DavCalendar> makeCalendar(const QString &displayName) = 0;
    virtual std::optional<DavListing> list(const QUrl &collection, const QString &token) = 0;
    virtual std::optional<QList<DavObject>> multiget(const QUrl &collection,
                                                     const QStringList &hrefs) = 0;
    virtual int multigetBatch() const = 0;
    virtual std::optional<QList<DavObject>> fetchAll(const QUrl &collection) = 0;
    virtual DavWrite put(const QString &href, const QByteArray &data, const QString &etag) = 0;
    virtual DavWrite remove(const QString &href, const QString &etag) = 0;
    virtual void writeAll(const QList<DavWriteRequest> &writes,
                          const std::function<bool(qsizetype, const DavWrite &)> &done) = 0;
    virtual QString lastError() const = 0;
    virtual int lastStatus() const = 0;
    virtual int requests() const = 0;
    virtual QUrl resolve(const QString &href) const = 0;
};

// What the network module offers the sync.
struct SyncNet
{
    // Why the address cannot be used (Italian), empty when it can.
    QString (*addressProblem)(const QUrl &server);
    DavClient *(*makeClient)(const QUrl &server, const QString &user, const QString &password);
    // The calendar objects' iCalendar text, made and read here with libical.
    const CalendarCodec *codec;
};
using GetSyncNet = const SyncNet *(*)();
inline constexpr char kSyncNet[] = "kelvarin_sync_net";

} // namespace kelvarin
