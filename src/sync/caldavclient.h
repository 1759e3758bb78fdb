#pragma once

#include "sync/davclient.h"

#include <QHash>
#include <QNetworkAccessManager>

class QNetworkReply;

namespace kelvarin {

// A CalDAV client (RFC 4791, 6578, 6764) on Qt Network. Each call waits for
// its answer in a local event loop. The credentials are sent only to the
// configured server (scheme, host and port), only over https or to a
// loopback address over http; a redirect elsewhere is not followed. No
// message ever holds them.
class CalDavClient final : public DavClient
{
public:
    CalDavClient(QUrl server, QString user, QString password);

    // Why the address cannot be used (Italian), empty when it can.
    static QString addressProblem(const QUrl &server);

    // A request whose server sends nothing for this long is ended (60 s).
    void setTimeout(int ms) override { m_timeoutMs = ms; }

    // The calendars of the user: /.well-known/caldav, current-user-principal,
    // calendar-home-set, then the collections there that are calendars.
    std::optional<QList<DavCalendar>> discover() override;
    // MKCALENDAR of a new collection under the calendar home.
    std::optional<DavCalendar> makeCalendar(const QString &displayName) override;

    // The hrefs and ETags of the collection: an incremental sync-collection
    // from token when given and accepted, else the whole collection.
    std::optional<DavListing> list(const QUrl &collection, const QString &token) override;
    // The objects' texts, in as many calendar-multiget requests as needed.
    std::optional<QList<DavObject>> multiget(const QUrl &collection,
                                             const QStringList &hrefs) override;
    // How many objects one calendar-multiget asks for (100).
    int multigetBatch() const override { return m_multigetBatch; }
    void setMultigetBatch(int n) { m_multigetBatch = qMax(1, n); }
    // Every object of the collection with its text, in one calendar-query:
    // on some servers each href of a multiget costs a look through the whole
    // collection, so a first sync of thousands is cheaper this way.
    std::optional<QList<DavObject>> fetchAll(const QUrl &collection) override;
    // PUT with If-Match: etag, or If-None-Match: * when etag is empty.
    DavWrite put(const QString &href, const QByteArray &data, const QString &etag) override;
    // DELETE with If-Match: etag.
    DavWrite remove(const QString &href, const QString &etag) override;
    // The writes, several at once on the connection (see setParallelWrites).
    // done(i, answer) is called for each as its answer comes, in that order;
    // once it returns false no further write starts, and the ones already
    // sent are still waited for and reported. lastError() tells the first
    // failure.
    void writeAll(const QList<DavWriteRequest> &writes,
                  const std::function<bool(qsizetype, const DavWrite &)> &done) override;
    // How many writes writeAll keeps in flight (6: what Qt opens per host).
    void setParallelWrites(int n) { m_parallelWrites = qMax(1, n); }

    // The Italian message of the last failure.
    QString lastError() const override { return m_error; }
    // The HTTP status of the last failure (0: none came).
    int lastStatus() const override { return m_status; }
    // Requests made since construction (for the round-trip counts).
    int requests() const override { return m_requests; }

    QUrl resolve(const QString &href) const override;

private:
    struct Answer
    {
        int status = 0;
        QByteArray body;
        QByteArray etag;
        QUrl url; // where it finally came from
    };
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    std::optional<Answer> request(const QByteArray &verb, QUrl url, const QByteArray &body,
                                  Headers headers);
    QNetworkReply *send(const QByteArray &verb, const QUrl &url, const QByteArray &body,
                        const Headers &headers);
    // The answer of a finished reply; a redirect is left for the caller to
    // follow (its target in location). nullopt with m_error when none came.
    std::optional<Answer> read(QNetworkReply *reply, const QUrl &url, QUrl *location);
    bool sameServer(const QUrl &url) const;
    bool failStatus(const Answer &a);
    // A PROPFIND or REPORT that must answer 207; anything else is failStatus().
    std::optional<Answer> multistatus(const QByteArray &verb, const QUrl &url,
                                      const QByteArray &body, const QByteArray &depth);
    std::optional<QUrl> findPrincipalHome();
    // The objects of a calendar-multiget or calendar-query answer.
    std::optional<QList<DavObject>> readObjects(const QByteArray &body);

    QUrl m_server;
    QString m_user;
    int m_multigetBatch = 100;
    QString m_password;
    QUrl m_home;
    int m_timeoutMs = 60000;
    int m_parallelWrites = 6;
    QNetworkAccessManager m_network;
    QString m_error;
    int m_status = 0;
    int m_requests = 0;
};

// The sync's network side, as the network module offers it.
const SyncNet &linkedSyncNet();

} // namespace kelvarin
