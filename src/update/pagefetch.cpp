/*
 * Requests one page at a time, throws its body away and calls done when the reply finishes,
 * whether it succeeded or not; a cancelled request ends without that call.
 */
#include "update/pagefetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace kelvarin {

NetworkPageFetch::NetworkPageFetch() = default;

NetworkPageFetch::~NetworkPageFetch()
{
    cancel();
}

void NetworkPageFetch::get(const QUrl &url, std::function<void()> done)
{
    cancel();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kelvarin"));
    if (!m_web)
        m_web = new QNetworkAccessManager(this);
    m_page = m_web->get(request);
    // The page is only looked at, never kept.
    connect(m_page, &QNetworkReply::readyRead, m_page, [reply = m_page] { reply->readAll(); });
    connect(m_page, &QNetworkReply::finished, this, [this, done = std::move(done)] {
        // m_page is cleared before done runs, so done may start another get.
        m_page->deleteLater();
        m_page = nullptr;
        done();
    });
}

void NetworkPageFetch::cancel()
{
    if (!m_page)
        return;
    // Disconnected first because abort emits finished at once: the handler would call done and
    // clear m_page while it is still needed below.
    m_page->disconnect(this);
    m_page->abort();
    m_page->deleteLater();
    m_page = nullptr;
}

} // namespace kelvarin
