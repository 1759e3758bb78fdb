#include "shell/framelesswindow.h"

#include "shell/windowblock.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>

namespace kelvarin {

namespace {

bool showsMoveCursor(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Alert:
    case WindowKind::Options:
    case WindowKind::Editor:
    case WindowKind::Calendar:
    case WindowKind::TimePicker:
        return true;
    default:
        return false;
    }
}

bool keepsFocus(const QWidget *w)
{
    const auto *fw = qobject_cast<const FramelessWindow *>(w);
    if (fw && fw->kind() == WindowKind::DayAgenda)
        return true;
    return w && w->property("kelvarinKeepsFocus").toBool();
}

} // namespace

FramelessWindow::FramelessWindow(WindowKind kind, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), m_kind(kind)
{
    resize(defaultWindowSize(kind));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    setPalette(pal);
    if (showsMoveCursor(kind))
        setCursor(Qt::SizeAllCursor);
    if (kind == WindowKind::DayAgenda)
        setProperty("kelvarinKeepsFocus", true);
}

FramelessWindow::~FramelessWindow() = default;

WindowBlock *FramelessWindow::block() const
{
    return m_block;
}

void FramelessWindow::setBlock(WindowBlock *block)
{
    m_block = block;
}

bool FramelessWindow::isDraggable() const
{
    return m_kind != WindowKind::DatePicker && m_kind != WindowKind::TimePicker &&
           m_kind != WindowKind::About;
}

const QColor &FramelessWindow::frameLightColor()
{
    static const QColor c(255, 136, 0);
    return c;
}

const QColor &FramelessWindow::frameDarkColor()
{
    static const QColor c(166, 87, 0);
    return c;
}

void FramelessWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int r = width() - 1;
    const int b = height() - 1;
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(frameLightColor());
    p.drawLine(0, 0, r, 0);
    p.drawLine(0, 0, 0, b);
    p.setPen(frameDarkColor());
    p.drawLine(r, 0, r, b);
    p.drawLine(0, b, r, b);
}

void FramelessWindow::mousePressEvent(QMouseEvent *event)
{
    if (!isDraggable() || isDragging()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragButton = event->button();
    m_dragOffset = event->globalPosition().toPoint() - pos();
    event->accept();
}

void FramelessWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!isDragging()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
}

void FramelessWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isDragging() || event->button() != m_dragButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragButton = Qt::NoButton;
    event->accept();
    if (m_block)
        m_block->dragEnded(this);
    Q_EMIT dragFinished();
}

void FramelessWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The move cursor belongs to the background: controls that take input
    // would otherwise inherit it and look draggable.
    if (testAttribute(Qt::WA_SetCursor)) {
        const QList<QWidget *> children = findChildren<QWidget *>();
        for (QWidget *child : children) {
            if (child->focusPolicy() != Qt::NoFocus && !child->testAttribute(Qt::WA_SetCursor))
                child->setCursor(Qt::ArrowCursor);
        }
    }
    // A window the window manager restores is not a show by the program.
    if (!event->spontaneous() && m_block)
        m_block->windowShown(this);
}

bool FramelessWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Hide:
        // A drag cannot outlive the window being hidden under it.
        m_dragButton = Qt::NoButton;
        break;
    case QEvent::WindowDeactivate:
        if (m_block)
            m_block->windowDeactivated(this);
        else
            handleDeactivation(false);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void FramelessWindow::handleDeactivation(bool alertBusy)
{
    const bool picker = m_kind == WindowKind::DatePicker || m_kind == WindowKind::TimePicker;
    const bool keeper = keepsFocus(this);
    if (!isVisible() || (!picker && !keeper))
        return;
    if (picker && !alertBusy) {
        close();
        return;
    }
    // Taking the focus back from a question of our own would leave it
    // unanswerable, and from another window that keeps the focus would make
    // the two fight for it.
    QWidget *now = QApplication::activeWindow();
    if (QApplication::activeModalWidget() || (now && now != this && keepsFocus(now)))
        return;
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !QApplication::activeModalWidget()) {
            raise();
            activateWindow();
        }
    });
}

} // namespace kelvarin
