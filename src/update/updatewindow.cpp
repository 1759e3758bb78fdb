#include "update/updatewindow.h"

#include <QCloseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace kelvarin {

UpdateWindow::UpdateWindow(QWidget *parent) : FramelessWindow(WindowKind::Update, parent)
{
    setObjectName(QStringLiteral("Twebbr"));
    setWindowTitle(tr("Kelvarin - Update"));
    setFixedSize(Width, Height);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_memo->setGeometry(7, 7, 290, 127);

    m_button = new QPushButton(tr("&OK"), this);
    m_button->setObjectName(QStringLiteral("Button1"));
    m_button->setGeometry(114, 146, 76, 25);
    m_button->setEnabled(false);
    connect(m_button, &QPushButton::clicked, this, &QWidget::close);

    m_pageTimer = new QTimer(this);
    m_pageTimer->setSingleShot(true);
    connect(m_pageTimer, &QTimer::timeout, this, [this] {
        if (m_page)
            m_page->abort();
        else
            finishPage();
    });
}

UpdateWindow::~UpdateWindow() = default;

void UpdateWindow::clearLog()
{
    m_memo->clear();
}

void UpdateWindow::addLine(const QString &line)
{
    m_memo->appendPlainText(line);
    m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
}

void UpdateWindow::replaceLastLine(const QString &line)
{
    QTextCursor cursor(m_memo->document()->lastBlock());
    cursor.select(QTextCursor::BlockUnderCursor);
    if (m_memo->document()->blockCount() > 1) {
        cursor.removeSelectedText();
        m_memo->appendPlainText(line);
    } else {
        m_memo->setPlainText(line);
    }
}

QStringList UpdateWindow::lines() const
{
    if (m_memo->document()->isEmpty())
        return {};
    return m_memo->toPlainText().split(u'\n');
}

void UpdateWindow::setOkEnabled(bool enabled)
{
    m_button->setEnabled(enabled);
}

bool UpdateWindow::isOkEnabled() const
{
    return m_button->isEnabled();
}

void UpdateWindow::loadPage(const QUrl &url)
{
    if (m_page) {
        m_page->disconnect(this);
        m_page->abort();
        m_page->deleteLater();
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kelvarin"));
    // Made at the first page: the network stack is not loaded at start.
    if (!m_web)
        m_web = new QNetworkAccessManager(this);
    m_page = m_web->get(request);
    // The page is only looked at, never kept.
    connect(m_page, &QNetworkReply::readyRead, m_page, [reply = m_page] { reply->readAll(); });
    connect(m_page, &QNetworkReply::finished, this, &UpdateWindow::finishPage);
    m_pageTimer->start(m_pageTimeoutMs);
}

void UpdateWindow::finishPage()
{
    m_pageTimer->stop();
    if (m_page) {
        m_page->deleteLater();
        m_page = nullptr;
    }
    Q_EMIT pageLoaded();
}

void UpdateWindow::closeEvent(QCloseEvent *event)
{
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    FramelessWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Hidden before anyone hears of it: whoever asks then finds it closed.
    hide();
    Q_EMIT closed();
}

} // namespace kelvarin
