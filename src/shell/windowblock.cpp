#include "shell/windowblock.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace kelvarin {

namespace {

constexpr std::array<WindowKind, 4> blockKinds = {WindowKind::Alert, WindowKind::Options,
                                                  WindowKind::Editor, WindowKind::Calendar};

QRect primaryScreenRect()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

QRect primaryWorkArea()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Restarts a one-shot timer on every move of the watched window.
class MoveEndWatcher : public QObject
{
public:
    MoveEndWatcher(QWidget *window, const WindowBlock *block, int pauseMs)
        : QObject(window), m_window(window), m_block(block)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(pauseMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_block)
                m_block->keepInsideScreenIfOption(m_window);
        });
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Move && m_window->isVisible())
            m_timer.start();
        return false;
    }

private:
    QWidget *m_window;
    QPointer<const WindowBlock> m_block;
    QTimer m_timer;
};

} // namespace

WindowBlock::WindowBlock(QObject *parent)
    : QObject(parent), m_keepInside([] { return true; }), m_alertBusy([] { return false; }),
      m_screenRect(primaryScreenRect), m_workArea(primaryWorkArea)
{
    const BlockLayout initial;
    for (WindowKind k : blockKinds)
        m_places[index(k)] = initial[k].rect;
}

WindowBlock::~WindowBlock() = default;

void WindowBlock::setKeepInsideOption(std::function<bool()> option)
{
    m_keepInside = std::move(option);
}

void WindowBlock::setWritePos(std::function<void(int, int)> writePos)
{
    m_writePos = std::move(writePos);
}

void WindowBlock::setAlertBusy(std::function<bool()> alertBusy)
{
    m_alertBusy = std::move(alertBusy);
}

void WindowBlock::setScreenRect(std::function<QRect()> screenRect)
{
    m_screenRect = std::move(screenRect);
}

void WindowBlock::setWorkArea(std::function<QRect()> workArea)
{
    m_workArea = std::move(workArea);
}

bool WindowBlock::keepInsideOption() const
{
    return m_keepInside && m_keepInside();
}

bool WindowBlock::alertBusy() const
{
    return m_alertBusy && m_alertBusy();
}

QRect WindowBlock::screenRect() const
{
    return m_screenRect ? m_screenRect() : primaryScreenRect();
}

QRect WindowBlock::workArea() const
{
    return m_workArea ? m_workArea() : primaryWorkArea();
}

int WindowBlock::index(WindowKind kind)
{
    for (int i = 0; i < int(blockKinds.size()); ++i)
        if (blockKinds[i] == kind)
            return i;
    return -1;
}

void WindowBlock::attach(FramelessWindow *window)
{
    if (!window)
        return;
    window->setBlock(this);
    const int i = index(window->kind());
    if (i < 0)
        return;
    m_windows[i] = window;
    window->move(m_places[i].topLeft());
}

FramelessWindow *WindowBlock::window(WindowKind kind) const
{
    const int i = index(kind);
    return i < 0 ? nullptr : m_windows[i].data();
}

QRect WindowBlock::place(WindowKind kind) const
{
    const int i = index(kind);
    if (i < 0)
        return {};
    if (const FramelessWindow *w = m_windows[i])
        return w->geometry();
    return m_places[i];
}

void WindowBlock::setPlace(WindowKind kind, QPoint topLeft)
{
    const int i = index(kind);
    if (i < 0)
        return;
    if (FramelessWindow *w = m_windows[i])
        w->move(topLeft);
    else
        m_places[i].moveTopLeft(topLeft);
}

BlockLayout WindowBlock::snapshot() const
{
    BlockLayout layout;
    for (WindowKind k : blockKinds) {
        const int i = index(k);
        if (const FramelessWindow *w = m_windows[i]) {
            layout[k].rect = w->geometry();
            layout[k].visible = w->isVisible();
        } else {
            layout[k].rect = m_places[i];
            layout[k].visible = false;
        }
    }
    return layout;
}

void WindowBlock::apply(const BlockLayout &layout)
{
    for (WindowKind k : blockKinds) {
        const int i = index(k);
        const QRect &r = layout[k].rect;
        if (FramelessWindow *w = m_windows[i]) {
            if (w->geometry().topLeft() != r.topLeft())
                w->move(r.topLeft());
        } else {
            m_places[i] = r;
        }
    }
}

void WindowBlock::controlla(WindowKind kind)
{
    BlockLayout layout = snapshot();
    if (!layout.controlla(kind, screenRect(), keepInsideOption()))
        return;
    apply(layout);
    writeposini();
}

void WindowBlock::controllaChain(WindowKind first)
{
    for (WindowKind k : BlockLayout::chain(first))
        controlla(k);
}

void WindowBlock::writeposini()
{
    if (!m_writePos)
        return;
    const QRect alert = place(WindowKind::Alert);
    m_writePos(alert.left(), alert.top());
}

void WindowBlock::keepInsideScreen(QWidget *window) const
{
    if (!window)
        return;
    // By the frame for framed windows, so their caption stays reachable.
    const QRect frame = window->frameGeometry();
    const QRect inside = kelvarin::keepInsideScreen(frame, screenRect());
    if (inside.topLeft() != frame.topLeft())
        window->move(inside.topLeft());
}

void WindowBlock::keepInsideScreenIfOption(QWidget *window) const
{
    if (window && window->isVisible() && keepInsideOption())
        keepInsideScreen(window);
}

void WindowBlock::keepInsideAfterMoves(QWidget *window, int pauseMs)
{
    if (window)
        new MoveEndWatcher(window, this, pauseMs);
}

void WindowBlock::placeBeforeShow(QWidget *window, WindowKind kind)
{
    if (!window || (kind == WindowKind::Editor && window->isVisible()))
        return;
    const QPoint p =
        firstPlace(kind, place(WindowKind::Alert), window->frameGeometry().size(), window->pos());
    if (p != window->pos())
        window->move(p);
}

void WindowBlock::setBlockOnTop(bool onTop)
{
    m_onTop = onTop;
    for (const QPointer<FramelessWindow> &w : m_windows) {
        if (!w)
            continue;
        const Qt::WindowFlags flags = onTop ? w->windowFlags() | Qt::WindowStaysOnTopHint
                                            : w->windowFlags() & ~Qt::WindowStaysOnTopHint;
        // QWidget::setWindowFlags() would hide a shown window; the native
        // window takes the new layer in place.
        w->overrideWindowFlags(flags);
        if (QWindow *handle = w->windowHandle())
            handle->setFlags(flags);
    }
}

void WindowBlock::dragEnded(FramelessWindow *window)
{
    if (!window)
        return;
    switch (window->kind()) {
    case WindowKind::Alert:
    case WindowKind::Options:
    case WindowKind::Editor:
    case WindowKind::Calendar:
        controllaChain(window->kind());
        break;
    case WindowKind::DayAgenda:
    case WindowKind::Update:
        keepInsideScreenIfOption(window);
        break;
    default:
        break;
    }
}

void WindowBlock::windowShown(FramelessWindow *window)
{
    if (!window)
        return;
    switch (window->kind()) {
    case WindowKind::Alert: {
        // Shown from a saved place that may lie off this screen: brought back
        // inside whatever the option says, or the user could not reach it.
        BlockLayout layout = snapshot();
        layout.alertShown(screenRect());
        apply(layout);
        writeposini();
        controlla(WindowKind::Editor);
        controlla(WindowKind::Calendar);
        controlla(WindowKind::Options);
        break;
    }
    case WindowKind::Options:
    case WindowKind::Editor:
    case WindowKind::Calendar:
        controllaChain(window->kind());
        break;
    case WindowKind::DatePicker:
        // The rules run on the main calendar, not on the picker.
        controllaChain(WindowKind::Calendar);
        break;
    case WindowKind::Update:
        window->move(bottomRightPlace(workArea(), window->frameGeometry().size()));
        break;
    default:
        break;
    }
}

void WindowBlock::windowDeactivated(FramelessWindow *window)
{
    if (window)
        window->handleDeactivation(alertBusy());
}

} // namespace kelvarin
