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

bool isPicker(const QWidget *w)
{
    const auto *fw = qobject_cast<const FramelessWindow *>(w);
    return fw && (fw->kind() == WindowKind::DatePicker || fw->kind() == WindowKind::TimePicker);
}

// Another window that holds on to the focus: taking it from one would make
// the two fight for it.
bool holdsFocus(const QWidget *w)
{
    return FramelessWindow::keepsFocus(w) || isPicker(w);
}

// The focus went to another window of ours (not to another program, not to
// one of our questions, not to a window that keeps it itself).
bool lostToOwnWindow(const QWidget *self)
{
    const QWidget *now = QApplication::activeWindow();
    const QWidget *modal = QApplication::activeModalWidget();
    return now && now != self && (!modal || modal == self) && !holdsFocus(now);
}

} // namespace

bool FramelessWindow::keepsFocus(const QWidget *w)
{
    const auto *fw = qobject_cast<const FramelessWindow *>(w);
    if (fw && fw->kind() == WindowKind::DayAgenda)
        return true;
    return w && w->property("kelvarinKeepsFocus").toBool();
}

void reclaimFocusFromOwnWindow(bool alertBusy)
{
    QWidget *active = QApplication::activeWindow();
    if (!active || holdsFocus(active))
        return;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w == active || !w->isVisible())
            continue;
        if (FramelessWindow::keepsFocus(w) || (alertBusy && isPicker(w))) {
            QPointer<QWidget> keeper(w);
            QTimer::singleShot(0, w, [keeper] {
                if (keeper && keeper->isVisible() && lostToOwnWindow(keeper)) {
                    keeper->raise();
                    keeper->activateWindow();
                }
            });
            return;
        }
    }
}

void raiseFocusKeepers(const QWidget *below)
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (w != below && w->isVisible() && holdsFocus(w))
            w->raise();
}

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
    // Only from our own windows: this keeps it in front of the program's
    // other windows, while a key typed into another program stays there.
    // A question of our own keeps the focus too, or it could not be answered.
    if (!lostToOwnWindow(this))
        return;
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && lostToOwnWindow(this)) {
            raise();
            activateWindow();
        }
    });
}

} // namespace kelvarin
