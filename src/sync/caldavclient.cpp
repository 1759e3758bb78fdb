/*
 * Speaks CalDAV over HTTP and offers it as blocking calls, which wait in a local event loop until
 * the replies are in. Single requests go through request(), which follows redirects by hand and
 * only within the configured server; multistatus bodies are then flattened by parseMultistatus()
 * into DavResponse values. writeAll() does its own sending, to keep several writes in flight at
 * once. A failure shows as nullopt or as a DavWrite without a good status, with the Italian reason
 * in m_error and, for an HTTP error, the code in m_status.
 */
#include "sync/caldavclient.h"
#include "sync/calendarcodec.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringBuilder>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace kelvarin {

namespace {

const QString kDav = QStringLiteral("DAV:");
const QString kCalDav = QStringLiteral("urn:ietf:params:xml:ns:caldav");
// Counts the redirects followed after the first request, so one call to request() sends at most
// six.
constexpr int kMaxRedirects = 5;

// One <response> of a multistatus, with the properties of its 200 propstat.
struct DavProperty
{
    QString text;          // its text, nested elements' text included
    QStringList hrefs;     // nested DAV:href
    QStringList children;  // "ns|name" of its child elements
};

struct DavResponse
{
    QString href;
    int status = 0; // a response-level status (sync-collection deletions)
    QHash<QString, DavProperty> properties; // "ns|name"
};

// "HTTP/1.1 404 Not Found" gives 404. A line without a numeric second word gives 0, which matches
// neither the 200 nor the 404 that callers look for.
int statusOfLine(const QString &line)
{
    // "HTTP/1.1 200 OK"
    const QStringList parts = line.simplified().split(u' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

// Builds names such as "DAV:|getetag" from the namespace itself, so the prefix a server chooses
// for it makes no difference. The overload below must keep the same format, as lookups use one and
// the parser the other.
QString key(QStringView ns, QStringView name)
{
    return ns.toString() % u'|' % name.toString();
}

QString key(const QString &ns, const char16_t *name)
{
    return ns % u'|' % QStringView(name);
}

// The multistatus body; nullopt when it is not one.
std::optional<QList<DavResponse>> parseMultistatus(const QByteArray &body, QString *syncToken)
{
    // Each nested readNextStartElement() loop ends at the closing tag of its parent. Every branch
    // must therefore consume its element completely, by reading its text, looping over its
    // children or skipping it; otherwise the loops lose their level.
    QXmlStreamReader xml(body);
    QList<DavResponse> out;
    if (!xml.readNextStartElement() || xml.name() != u"multistatus"_s
        || xml.namespaceUri() != kDav)
        return std::nullopt;
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() == kDav && xml.name() == u"sync-token"_s) {
            if (syncToken)
                *syncToken = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            else
                xml.skipCurrentElement();
            continue;
        }
        if (xml.name() != u"response"_s) {
            xml.skipCurrentElement();
            continue;
        }
        DavResponse r;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"href"_s) {
                r.href = xml.readElementText().trimmed();
            } else if (xml.name() == u"status"_s) {
                r.status = statusOfLine(xml.readElementText());
            } else if (xml.name() == u"propstat"_s) {
                // Held back until the propstat ends, because the status may come after the
                // properties it applies to.
                QHash<QString, DavProperty> props;
                int status = 0;
                while (xml.readNextStartElement()) {
                    if (xml.name() == u"status"_s) {
                        status = statusOfLine(xml.readElementText());
                    } else if (xml.name() == u"prop"_s) {
                        while (xml.readNextStartElement()) {
                            const QString k = key(xml.namespaceUri(), xml.name());
                            DavProperty p;
                            // Number of open elements, counting the property itself. For a
                            // resourcetype holding two empty elements it runs 1, 2, 1, 2, 1, 0,
                            // and both are noted as children because each starts at depth 1.
                            int depth = 1;
                            // The atEnd() test stops the loop on a truncated body, where depth
                            // would never get back to 0.
                            while (depth > 0 && !xml.atEnd()) {
                                const auto t = xml.readNext();
                                if (t == QXmlStreamReader::StartElement) {
                                    if (depth == 1)
                                        p.children << key(xml.namespaceUri(), xml.name());
                                    if (xml.name() == u"href"_s) {
                                        // readElementText() also consumes the closing tag, so
                                        // depth must not be raised for an href; hence the
                                        // continue.
                                        const QString h = xml.readElementText().trimmed();
                                        p.hrefs << h;
                                        p.text += h;
                                        continue;
                                    }
                                    ++depth;
                                } else if (t == QXmlStreamReader::EndElement) {
                                    --depth;
                                } else if (t == QXmlStreamReader::Characters) {
                                    p.text += xml.text();
                                }
                            }
                            props.insert(k, p);
                        }
                    } else {
                        xml.skipCurrentElement();
                    }
                }
                // A server can answer with one propstat for the properties it has and another,
                // with status 404, for those it lacks. Only the first kind is merged, so a name
                // missing from properties means that the server gave no value for it.
                if (status == 200)
                    r.properties.insert(props);
            } else {
                xml.skipCurrentElement();
            }
        }
        out.append(r);
    }
    // The parser meets a malformed or truncated body only on the way, so the check comes last and
    // discards the responses gathered until then. syncToken may already be set by that time.
    if (xml.hasError())
        return std::nullopt;
    return out;
}

QByteArray xmlEscape(const QString &s)
{
    // toHtmlEscaped() replaces &, <, > and the double quote, which is enough for text placed
    // between XML tags.
    return s.toHtmlEscaped().toUtf8();
}

bool isLoopback(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

QString unquoted(QString etag)
{
    // Only surrounding white space goes. The quotes are part of the value and stay, because
    // conditionFor() sends it back in If-Match as it is.
    return etag.trimmed();
}

// A multistatus answer's responses; a body that is not one says so in error.
std::optional<QList<DavResponse>> readMultistatus(const QByteArray &body, QString *syncToken,
                                                  QString &error)
{
    auto rs = parseMultistatus(body, syncToken);
    if (!rs)
        error = u"risposta del server non leggibile"_s;
    return rs;
}

} // namespace

CalDavClient::CalDavClient(QUrl server, QString user, QString password)
    : m_server(std::move(server)), m_user(std::move(user)), m_password(std::move(password))
{
    // Qt must not follow redirects by itself: request() and writeAll() check the target first,
    // since each request carries the password.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Replies are deleted by request() and writeAll(), after read() has copied what they need.
    m_network.setAutoDeleteReplies(false);
}

// An empty result means the address can be used. https is accepted for every host, http only for
// this machine, because Basic authentication merely encodes the password in Base64.
QString CalDavClient::addressProblem(const QUrl &server)
{
    if (!server.isValid() || server.host().isEmpty())
        return u"indirizzo del server non valido"_s;
    const QString scheme = server.scheme().toLower();
    if (scheme == u"https"_s)
        return {};
    if (scheme == u"http"_s && isLoopback(server.host()))
        return {};
    if (scheme == u"http"_s)
        return u"il server va raggiunto con https: con http la password viaggerebbe in chiaro"_s;
    return u"indirizzo del server non valido: serve https://"_s;
}

bool CalDavClient::sameServer(const QUrl &url) const
{
    return url.scheme().compare(m_server.scheme(), Qt::CaseInsensitive) == 0
        && url.host().compare(m_server.host(), Qt::CaseInsensitive) == 0
        && url.port(url.scheme() == u"https"_s ? 443 : 80)
        == m_server.port(m_server.scheme() == u"https"_s ? 443 : 80);
}

QUrl CalDavClient::resolve(const QString &href) const
{
    return m_server.resolved(QUrl(href));
}

QNetworkReply *CalDavClient::send(const QByteArray &verb, const QUrl &url, const QByteArray &body,
                                  const Headers &headers)
{
    QNetworkRequest req(url);
    req.setTransferTimeout(m_timeoutMs);
    // The credentials go out at once, without waiting for a 401, so callers must have checked the
    // address with sameServer().
    req.setRawHeader("Authorization", "Basic " + (m_user + u':' + m_password).toUtf8().toBase64());
    req.setRawHeader("User-Agent", "Kelvarin");
    if (!body.isEmpty())
        req.setRawHeader("Content-Type", verb == "PUT" ? QByteArray("text/calendar; charset=utf-8")
                                                       : QByteArray("application/xml; charset=utf-8"));
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    // Counts each request sent, redirected ones included.
    ++m_requests;
    return m_network.sendCustomRequest(req, verb, body);
}

// Expects a finished reply. Every HTTP status, 404 or 500 included, yields an Answer; nullopt is
// left for the case where no HTTP answer came at all. location is valid only when the answer is a
// redirect to follow.
std::optional<CalDavClient::Answer> CalDavClient::read(QNetworkReply *reply, const QUrl &url,
                                                       QUrl *location)
{
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply may be closed already, and reading from a closed device only produces a Qt
    // warning.
    if (reply->isOpen())
        a.body = reply->readAll();
    a.etag = reply->rawHeader("ETag");
    a.url = url;
    const auto error = reply->error();
    *location = QUrl();
    // Without an HTTP answer the status attribute is missing and converts to 0.
    if (a.status == 0) {
        // Qt reports an expired transfer timeout as a cancelled operation. The time shown is in
        // whole seconds: 30000 ms reads as 30 s.
        m_error = error == QNetworkReply::OperationCanceledError
                || error == QNetworkReply::TimeoutError
            ? u"il server non risponde (nessuna risposta in "_s
                % QString::number(m_timeoutMs / 1000) % u" s)"_s
            : error == QNetworkReply::ConnectionRefusedError
            ? u"il server rifiuta la connessione"_s
            : error == QNetworkReply::HostNotFoundError
            ? u"server non trovato"_s
            : error == QNetworkReply::SslHandshakeFailedError
            ? u"il certificato del server non è valido"_s
            : u"connessione al server non riuscita"_s;
        return std::nullopt;
    }
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if ((a.status == 301 || a.status == 302 || a.status == 303 || a.status == 307
         || a.status == 308)
        && target.isValid())
        *location = url.resolved(target);
    // A redirect status without a usable target leaves location invalid, so the caller treats it
    // as an ordinary answer.
    return a;
}

std::optional<CalDavClient::Answer>
CalDavClient::request(const QByteArray &verb, QUrl url, const QByteArray &body, Headers headers)
{
    // Both are reset per request, so that an earlier failure does not show through after a
    // success.
    m_error.clear();
    m_status = 0;
    if (const QString problem = addressProblem(m_server); !problem.isEmpty()) {
        m_error = problem;
        return std::nullopt;
    }
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        // Checked on the first pass too, because the address may come from an href the server
        // sent.
        if (!sameServer(url)) {
            // Never with the credentials, never to another host.
            m_error = u"il server rimanda a un altro indirizzo ("_s % url.host()
                % u"): non seguito"_s;
            return std::nullopt;
        }
        QNetworkReply *reply = send(verb, url, body, headers);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // If the reply has already finished, its signal is past and exec() would wait for ever.
        if (!reply->isFinished())
            loop.exec();
        QUrl location;
        auto a = read(reply, url, &location);
        reply->deleteLater();
        if (!a)
            return std::nullopt;
        if (location.isValid()) {
            // The next pass repeats the same verb, body and headers at the new address, for a 303
            // as well.
            url = location;
            continue;
        }
        return a;
    }
    m_error = u"il server rimanda troppe volte a un altro indirizzo"_s;
    return std::nullopt;
}

std::optional<CalDavClient::Answer> CalDavClient::multistatus(const QByteArray &verb,
                                                               const QUrl &url,
                                                               const QByteArray &body,
                                                               const QByteArray &depth)
{
    auto a = request(verb, url, body, {{"Depth", depth}});
    // A multistatus request succeeds only with 207; a plain 200 is turned into an error too.
    if (a && a->status != 207) {
        failStatus(*a);
        return std::nullopt;
    }
    return a;
}

// Records the status and its Italian text. The result is false for every status and says nothing
// more, so callers may ignore it.
bool CalDavClient::failStatus(const Answer &a)
{
    m_status = a.status;
    switch (a.status) {
    case 401:
        m_error = u"utente o password non accettati dal server"_s;
        break;
    case 403:
        m_error = u"il server non permette l'accesso al calendario"_s;
        break;
    case 404:
        m_error = u"calendario non trovato sul server"_s;
        break;
    // The server refused the If-Match or If-None-Match condition set by conditionFor().
    case 412:
        m_error = u"il calendario è cambiato sul server nel frattempo"_s;
        break;
    default:
        m_error = u"il server ha risposto con un errore ("_s % QString::number(a.status) % u')';
    }
    return false;
}

std::optional<QUrl> CalDavClient::findPrincipalHome()
{
    // The home is looked up once per client. A failed lookup is not remembered, so the next call
    // tries again.
    if (m_home.isValid())
        return m_home;
    static const QByteArray principalBody =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:current-user-principal/></d:prop></d:propfind>";
    // The address itself first, then the well-known one.
    QList<QUrl> tries{m_server};
    tries << m_server.resolved(QUrl(u"/.well-known/caldav"_s));
    QString principal;
    for (const QUrl &u : tries) {
        const auto a = request("PROPFIND", u, principalBody, {{"Depth", "0"}});
        if (!a)
            return std::nullopt;
        // A refusal ends the search at once, since the second address would get the same
        // credentials. Other statuses than 207 move on to it.
        if (a->status == 401 || a->status == 403) {
            failStatus(*a);
            return std::nullopt;
        }
        if (a->status != 207)
            continue;
        const auto rs = readMultistatus(a->body, nullptr, m_error);
        if (!rs)
            return std::nullopt;
        for (const DavResponse &r : *rs) {
            const auto p = r.properties.constFind(key(kDav,
                                                      u"current-user-principal"));
            if (p != r.properties.cend() && !p->hrefs.isEmpty()) {
                // The first principal found wins; if this address named none, the loop goes on to
                // the next one.
                principal = p->hrefs.first();
                break;
            }
        }
        if (!principal.isEmpty())
            break;
    }
    if (principal.isEmpty()) {
        m_error = u"il server non indica l'utente (current-user-principal): non è un server CalDAV?"_s;
        return std::nullopt;
    }
    static const QByteArray homeBody =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
        "<d:prop><c:calendar-home-set/></d:prop></d:propfind>";
    const auto a = multistatus("PROPFIND", resolve(principal), homeBody, "0");
    if (!a)
        return std::nullopt;
    const auto rs = readMultistatus(a->body, nullptr, m_error);
    if (!rs)
        return std::nullopt;
    for (const DavResponse &r : *rs) {
        const auto p = r.properties.constFind(key(kCalDav,
                                                  u"calendar-home-set"));
        if (p != r.properties.cend() && !p->hrefs.isEmpty()) {
            // The href is resolved before it is kept, so m_home is a full address that later calls
            // can use directly.
            m_home = resolve(p->hrefs.first());
            return m_home;
        }
    }
    m_error = u"il server non indica dove sono i calendari (calendar-home-set)"_s;
    return std::nullopt;
}

std::optional<QList<DavCalendar>> CalDavClient::discover()
{
    const auto home = findPrincipalHome();
    if (!home)
        return std::nullopt;
    static const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:displayname/></d:prop>"
        "</d:propfind>";
    // Depth 1 asks for the home itself and its direct children.
    const auto a = multistatus("PROPFIND", *home, body, "1");
    if (!a)
        return std::nullopt;
    const auto rs = readMultistatus(a->body, nullptr, m_error);
    if (!rs)
        return std::nullopt;
    QList<DavCalendar> out;
    const QString calendarType = key(kCalDav, u"calendar");
    for (const DavResponse &r : *rs) {
        const auto t = r.properties.constFind(key(kDav, u"resourcetype"));
        // Only a collection whose resourcetype holds the CalDAV calendar element is kept, which
        // drops the home itself and plain folders.
        if (t == r.properties.cend() || !t->children.contains(calendarType))
            continue;
        const auto n = r.properties.constFind(key(kDav, u"displayname"));
        DavCalendar c;
        c.url = resolve(r.href);
        c.displayName = n != r.properties.cend() ? n->text.trimmed() : QString();
        // Without a display name the last folder of the href serves: "/cal/user/work/" gives
        // "work".
        if (c.displayName.isEmpty())
            c.displayName = r.href.section(u'/', -2, -2);
        out.append(c);
    }
    return out;
}

std::optional<DavCalendar> CalDavClient::makeCalendar(const QString &displayName)
{
    const auto home = findPrincipalHome();
    if (!home)
        return std::nullopt;
    // The slash makes the new name a child of the home instead of an extension of its last part.
    QString path = home->path();
    if (!path.endsWith(u'/'))
        path += u'/';
    const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<c:mkcalendar xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:set><d:prop>"
        "<d:displayname>" + xmlEscape(displayName) + "</d:displayname>"
        "<c:supported-calendar-component-set><c:comp name=\"VEVENT\"/>"
        "</c:supported-calendar-component-set></d:prop></d:set></c:mkcalendar>";
    // A collection of that name may be there already (made by an earlier
    // Kelvarin): the next free name.
    QUrl url = *home;
    // Tries kelvarin/, then kelvarin-2/, kelvarin-3/ and so on up to kelvarin-50/. Each round is a
    // full request, and only a 201 ends the loop with success.
    for (int n = 1;; ++n) {
        url.setPath(path % (n == 1 ? u"kelvarin/"_s : u"kelvarin-"_s % QString::number(n) % u'/'));
        const auto a = request("MKCALENDAR", url, body, {});
        if (!a)
            return std::nullopt;
        if (a->status == 201)
            break;
        // 405 and 409 are taken as "this name is in use" and lead to the next number. Any other
        // status, or the fiftieth refusal, is reported.
        if ((a->status != 405 && a->status != 409) || n == 50)
            return failStatus(*a), std::nullopt;
    }
    // The name is the one asked for; it is not read back from the server.
    return DavCalendar{url, displayName};
}

// Lists hrefs and ETags without the objects' data. It asks for the changes since token, and an
// empty token asks for everything; servers that refuse the report get a plain PROPFIND instead.
std::optional<DavListing> CalDavClient::list(const QUrl &collection, const QString &token)
{
    const QByteArray syncBody =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" + xmlEscape(token)
        + "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>"
          "</d:sync-collection>";
    // Sent with request() and not multistatus(), because an answer other than 207 is no failure
    // yet.
    auto a = request("REPORT", collection, syncBody, {{"Depth", "1"}});
    if (!a)
        return std::nullopt;
    DavListing out;
    const bool incremental = !token.isEmpty();
    if (a->status == 207) {
        // With a token the answer names only what changed, so an object absent from it is not
        // gone; deletions are listed on their own.
        out.full = !incremental;
    } else if (a->status == 401 || a->status == 404 || a->status >= 500) {
        return failStatus(*a), std::nullopt;
    } else {
        // No sync-collection, or a token the server no longer knows: the
        // whole collection with its ETags.
        static const QByteArray body =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/></d:prop>"
            "</d:propfind>";
        a = request("PROPFIND", collection, body, {{"Depth", "1"}});
        if (!a)
            return std::nullopt;
        if (a->status != 207)
            return failStatus(*a), std::nullopt;
        out.full = true;
    }
    // When the answer carries no sync-token, out.syncToken stays empty, and a later call that
    // passes it on lists the whole collection again.
    const auto rs = readMultistatus(a->body, &out.syncToken, m_error);
    if (!rs)
        return std::nullopt;
    const QString own = collection.path();
    const QString etagKey = key(kDav, u"getetag");
    for (const DavResponse &r : *rs) {
        const QString path = resolve(r.href).path();
        // The collection may answer for itself, with or without the final slash: "/cal/work" and
        // "/cal/work/" are both skipped.
        if (path == own || path + u'/' == own || path == own + u'/')
            continue;
        // In a sync-collection answer a deleted object has a status on the response itself and no
        // properties.
        if (r.status == 404) {
            out.deleted << r.href;
            continue;
        }
        const auto e = r.properties.constFind(etagKey);
        if (e == r.properties.cend())
            continue; // a sub-collection, or nothing we can compare
        // The third field, the object's data, stays empty here; multiget() can fetch it by href.
        out.objects.append(DavObject{r.href, unquoted(e->text), {}});
    }
    return out;
}

// Shared by multiget() and fetchAll(), whose answers have the same shape: one response per object,
// with its ETag and its data.
std::optional<QList<DavObject>> CalDavClient::readObjects(const QByteArray &body)
{
    const QString etagKey = key(kDav, u"getetag");
    const QString dataKey = key(kCalDav, u"calendar-data");
    const auto rs = readMultistatus(body, nullptr, m_error);
    if (!rs)
        return std::nullopt;
    QList<DavObject> out;
    out.reserve(rs->size());
    for (const DavResponse &r : *rs) {
        const auto d = r.properties.constFind(dataKey);
        if (d == r.properties.cend())
            continue; // gone meanwhile, or the collection itself
        const auto e = r.properties.constFind(etagKey);
        // An object without an ETag is still returned, with a null one.
        out.append(DavObject{r.href, e != r.properties.cend() ? unquoted(e->text) : QString(),
                             d->text.toUtf8()});
    }
    return out;
}

std::optional<QList<DavObject>> CalDavClient::multiget(const QUrl &collection,
                                                       const QStringList &hrefs)
{
    QList<DavObject> out;
    // With a batch size of 50, 120 hrefs make three requests of 50, 50 and 20, as mid() stops at
    // the end of the list. The batch size must be above zero or the loop would not advance. No
    // hrefs means no request and an empty list; one failed batch discards the batches already
    // read.
    for (qsizetype from = 0; from < hrefs.size(); from += m_multigetBatch) {
        QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<c:calendar-multiget xmlns:d=\"DAV:\" "
                          "xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                          "<d:prop><d:getetag/><c:calendar-data/></d:prop>";
        for (const QString &h : hrefs.mid(from, m_multigetBatch))
            body += "<d:href>" + xmlEscape(h) + "</d:href>";
        body += "</c:calendar-multiget>";
        const auto a = multistatus("REPORT", collection, body, "1");
        if (!a)
            return std::nullopt;
        const auto objects = readObjects(a->body);
        if (!objects)
            return std::nullopt;
        out += *objects;
    }
    return out;
}

// Gets every object with its data in one answer: the filter names only VCALENDAR and sets no
// condition inside it.
std::optional<QList<DavObject>> CalDavClient::fetchAll(const QUrl &collection)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<c:calendar-query xmlns:d=\"DAV:\" "
                            "xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                            "<d:prop><d:getetag/><c:calendar-data/></d:prop>"
                            "<c:filter><c:comp-filter name=\"VCALENDAR\"/></c:filter>"
                            "</c:calendar-query>";
    const auto a = multistatus("REPORT", collection, body, "1");
    if (!a)
        return std::nullopt;
    return readObjects(a->body);
}

namespace {

// For a put, an empty ETag means a new object: If-None-Match "*" makes the server refuse when
// something already exists at that address. With an ETag, If-Match lets the change through only
// while the server still holds that version. Either refusal comes back as 412.
QList<std::pair<QByteArray, QByteArray>> conditionFor(const QString &etag, bool remove)
{
    if (etag.isEmpty() && !remove)
        return {{"If-None-Match", "*"}};
    return {{"If-Match", etag.toUtf8()}};
}

} // namespace

DavWrite CalDavClient::put(const QString &href, const QByteArray &data, const QString &etag)
{
    DavWrite w;
    const auto a = request("PUT", resolve(href), data, conditionFor(etag, false));
    // With no answer from the server the caller gets a default DavWrite, and the reason is in
    // m_error.
    if (!a)
        return w;
    w.status = a->status;
    // A server may leave the ETag out of its answer to a PUT; the field is then empty.
    w.etag = QString::fromUtf8(a->etag);
    if (!w.ok())
        failStatus(*a);
    return w;
}

DavWrite CalDavClient::remove(const QString &href, const QString &etag)
{
    DavWrite w;
    const auto a = request("DELETE", resolve(href), {}, conditionFor(etag, true));
    if (!a)
        return w;
    w.status = a->status;
    // A 404 means the object is already gone, which is what was wanted: no error text is set,
    // though the caller still sees the 404.
    if (!w.ok() && w.status != 404)
        failStatus(*a);
    return w;
}

// Sends the writes in parallel and calls done() with the index and result of each one, in the
// order they complete, not in list order. When done() returns false no further writes are started,
// but those in flight are still awaited and reported. Afterwards the error fields describe the
// first failure.
void CalDavClient::writeAll(const QList<DavWriteRequest> &writes,
                            const std::function<bool(qsizetype, const DavWrite &)> &done)
{
    m_error.clear();
    m_status = 0;
    if (const QString problem = addressProblem(m_server); !problem.isEmpty()) {
        m_error = problem;
        // No request is sent to an unusable address, yet each write is reported as failed until
        // done() asks to stop.
        for (qsizetype i = 0; i < writes.size(); ++i)
            if (!done(i, DavWrite{}))
                break;
        return;
    }
    struct Flight
    {
        qsizetype index;
        QUrl url;
        int hops;
    };
    // Holds each reply not yet handled. Its size is the number of writes in flight, and being
    // absent from it marks a reply as dealt with.
    QHash<QNetworkReply *, Flight> flying;
    // Answers are queued by the signal and handled here only: done() may run
    // a nested event loop (another sync in a test) without reentering this.
    QList<QNetworkReply *> finished;
    QEventLoop loop;
    bool go = true;
    qsizetype next = 0;
    QString firstError;
    int firstStatus = 0;
    // Keeps the first failure aside, because m_error is cleared again for each later reply.
    auto fail = [&](int status) {
        if (firstError.isEmpty()) {
            firstError = m_error;
            firstStatus = status;
        }
    };
    auto launch = [&](qsizetype index, const QUrl &url, int hops) {
        const DavWriteRequest &w = writes.at(index);
        QNetworkReply *reply = send(w.remove ? QByteArray("DELETE") : QByteArray("PUT"), url,
                                    w.remove ? QByteArray() : w.data,
                                    conditionFor(w.etag, w.remove));
        flying.insert(reply, Flight{index, url, hops});
        // The handler only queues the reply and wakes the loop. Using loop as the context object
        // ends the connection when this call returns, since the lambda refers to local variables.
        QObject::connect(reply, &QNetworkReply::finished, &loop, [reply, &finished, &loop] {
            finished.append(reply);
            loop.quit();
        });
        // Covers a reply that finished before the connection was made. Should its signal still
        // arrive, the duplicate is dropped by the flying check below.
        if (reply->isFinished() && !finished.contains(reply))
            finished.append(reply);
    };
    while (true) {
        // Tops up the free places, so a new write starts as soon as one has finished, not after a
        // whole batch.
        while (go && next < writes.size() && flying.size() < m_parallelWrites) {
            const qsizetype i = next++;
            const QUrl url = resolve(writes.at(i).href);
            if (sameServer(url)) {
                launch(i, url, 0);
                continue;
            }
            // An href naming another host gets neither the object nor the
            // credentials.
            m_error = u"il server rimanda a un altro indirizzo ("_s % url.host()
                % u"): non seguito"_s;
            fail(0);
            if (!done(i, DavWrite{}))
                go = false;
        }
        // After the filling loop, nothing in flight means that the list is used up or done() has
        // asked to stop.
        if (flying.isEmpty())
            break;
        // Replies may have been queued while done() ran a nested loop. The quit() they sent had no
        // effect on a loop not running, so waiting here could hang.
        if (finished.isEmpty())
            loop.exec();
        while (!finished.isEmpty()) {
            QNetworkReply *reply = finished.takeFirst();
            if (!flying.contains(reply))
                continue; // seen already
            // Taken out before done() runs, which frees the place and makes a second queue entry
            // for this reply harmless.
            const Flight f = flying.take(reply);
            QUrl location;
            m_error.clear();
            const auto a = read(reply, f.url, &location);
            reply->deleteLater();
            if (a && location.isValid()) {
                if (sameServer(location) && f.hops < kMaxRedirects) {
                    // The write keeps its index and takes up a place again, with one more hop
                    // counted. done() waits for the final answer.
                    launch(f.index, location, f.hops + 1);
                    continue;
                }
                m_error = sameServer(location)
                    ? u"il server rimanda troppe volte a un altro indirizzo"_s
                    : u"il server rimanda a un altro indirizzo ("_s % location.host()
                        % u"): non seguito"_s;
            }
            DavWrite w;
            // A redirect that is not followed lands in the else branch like a missing answer: w
            // stays a default DavWrite and the reason is already in m_error.
            if (a && !location.isValid()) {
                w.status = a->status;
                if (!writes.at(f.index).remove)
                    w.etag = QString::fromUtf8(a->etag);
                // As in remove(), a 404 on a deletion is no failure.
                if (!w.ok() && !(writes.at(f.index).remove && w.status == 404)) {
                    failStatus(*a);
                    fail(a->status);
                }
            } else {
                fail(0);
            }
            if (!done(f.index, w))
                go = false;
        }
    }
    // Both are empty or zero when every write went well, whatever the last reply left in them.
    m_error = firstError;
    m_status = firstStatus;
}

// Bundles the address check, a factory for clients and the calendar codec, so that a caller can
// work through DavClient without naming this class. The bundle is built on the first call and
// shared after that; each call of the factory makes a new client, and the caller owns the pointer.
const SyncNet &linkedSyncNet()
{
    static const SyncNet net{
        &CalDavClient::addressProblem,
        [](const QUrl &server, const QString &user, const QString &password) -> DavClient * {
            return new CalDavClient(server, user, password);
        },
        &linkedCalendarCodec(),
    };
    return net;
}

} // namespace kelvarin
