#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;

namespace kelvarin {

class Settings;

// The program's name, its version (the one version text the program compares
// against) and the links to its site; a red notice when the version file in
// the download folder announces a newer version and update checks are on.
class AboutBox final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int Width = 315;
    static constexpr int Height = 217;

    AboutBox(const Settings &settings, std::function<QUrl()> site, QWidget *parent = nullptr);

    // The desktop's "open" for web pages; tests record it.
    void setUrlOpener(std::function<void(const QUrl &)> opener) { m_openUrl = std::move(opener); }

    // A packaged install: the notice says which version is new and that the
    // package manager updates the program.
    void setPackaged(bool packaged) { m_packaged = packaged; }
    bool isNoticeShown() const;
    QString noticeText() const;
    QUrl sitePageUrl() const;
    QUrl downloadPageUrl() const;

    void openProgramPage();  // the site page
    void openDownloadPage(); // the download page

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void takeFocusFromOwnWindow();
    void decideNotice();
    void open(const QUrl &page);
    QLabel *link(const QString &name, const QString &text, QWidget *parent, QPoint at);

    const Settings &m_settings;
    std::function<QUrl()> m_site;
    std::function<void(const QUrl &)> m_openUrl;
    static QString noticeForSite();
    void placeNotice(const QString &text, bool grow);

    QFrame *m_newVersionPanel = nullptr;
    QLabel *m_notice = nullptr;
    QPushButton *m_ok = nullptr;
    bool m_packaged = false;
};

} // namespace kelvarin
