#pragma once

#include "update/updatenet.h"

#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;

namespace kelvarin {

// The page after a good download, on Qt Network.
class NetworkPageFetch final : public QObject, public PageFetch
{
    Q_OBJECT

public:
    NetworkPageFetch();
    ~NetworkPageFetch() override;

    void get(const QUrl &url, std::function<void()> done) override;
    void cancel() override;

private:
    QNetworkAccessManager *m_web = nullptr;
    QNetworkReply *m_page = nullptr;
};

} // namespace kelvarin
