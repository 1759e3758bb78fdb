/*
 * Keeps the log of an update check in a read-only text box and turns a page load into a pageLoaded
 * signal. A load ends through finishPage, reached either from the fetch's callback or from the
 * single-shot timer, which also covers the case of no fetch. Closing, by the button or otherwise,
 * passes through closeEvent, where the guard can refuse it.
 */
#include "update/updatewindow.h"

#include "update/updatenet.h"

#include <QCloseEvent>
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
    // Centred in the fixed width: 114 + 76 / 2 = 152, half of 304.
    m_button->setGeometry(114, 146, 76, 25);
    m_button->setEnabled(false);
    connect(m_button, &QPushButton::clicked, this, &QWidget::close);

    m_pageTimer = new QTimer(this);
    m_pageTimer->setSingleShot(true);
    connect(m_pageTimer, &QTimer::timeout, this, [this] {
        if (m_fetch)
            m_fetch->cancel();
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
    // In any block but the first, this selection includes the break before it, so removing it
    // drops the whole line and the append adds one back: the count of lines stays the same. A lone
    // block has no such break and is replaced as the full text.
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
    // Splitting an empty text would give one empty line instead of none.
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

void UpdateWindow::setPageFetch(std::unique_ptr<PageFetch> fetch)
{
    m_fetch = std::move(fetch);
}

void UpdateWindow::loadPage(const QUrl &url)
{
    m_loading = true;
    if (!m_fetch) {
        // Nothing can load it: over now, but after the caller has returned.
        m_pageTimer->start(0);
        return;
    }
    m_fetch->get(url, [this] {
        // After a timeout m_loading is already false, so a late answer is ignored.
        if (m_loading)
            finishPage();
    });
    m_pageTimer->start(m_pageTimeoutMs);
}

void UpdateWindow::finishPage()
{
    m_pageTimer->stop();
    m_loading = false;
    Q_EMIT pageLoaded();
}

void UpdateWindow::closeEvent(QCloseEvent *event)
{
    // The guard is asked first, while the window is still up and nothing has changed.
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
