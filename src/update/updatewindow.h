#pragma once

#include "shell/framelesswindow.h"

#include <QUrl>
#include <functional>
#include <memory>

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kelvarin {

class PageFetch;

// The small borderless window that shows an update check as a log of short
// lines, with "&OK" enabled once the check has ended. After a good download
// it loads the site's page; the end of that load (or its timeout) is the
// "page loaded" event the installation waits for.
class UpdateWindow final : public FramelessWindow
{
    Q_OBJECT

public:
    static constexpr int Width = 304;
    static constexpr int Height = 179;

    explicit UpdateWindow(QWidget *parent = nullptr);
    ~UpdateWindow() override;

    void clearLog();
    void addLine(const QString &line);
    void replaceLastLine(const QString &line);
    QStringList lines() const;
    void setOkEnabled(bool enabled);
    bool isOkEnabled() const;

    // A plain GET with the cache off; pageLoaded() follows in every case,
    // at the latest after timeoutMs (at once without a fetch).
    void loadPage(const QUrl &url);
    // What loads the page; from the network module, set before the first load.
    void setPageFetch(std::unique_ptr<PageFetch> fetch);
    bool hasPageFetch() const { return m_fetch != nullptr; }
    void setPageTimeout(int ms) { m_pageTimeoutMs = ms; }
    // Asked before the window closes; false keeps it up (a check that must
    // first end and say so).
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

Q_SIGNALS:
    void pageLoaded();
    // The window has closed and is no longer visible.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void finishPage();

    QPlainTextEdit *m_memo = nullptr;
    QPushButton *m_button = nullptr;
    std::unique_ptr<PageFetch> m_fetch;
    bool m_loading = false;
    QTimer *m_pageTimer = nullptr;
    int m_pageTimeoutMs = 20000;
    std::function<bool()> m_closeGuard;
};

} // namespace kelvarin
