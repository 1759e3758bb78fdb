/*
 * Arranges the block by copying the windows' rectangles into a BlockLayout, letting that value
 * apply the rules, and moving the real windows to the result. Live windows and kept places sit in
 * two arrays with a shared index, so the rules can run while some windows do not exist. Screens,
 * option and saving come in as functions called at each use. Showing or dragging a window enters
 * through windowShown() or dragEnded(), which run the rules for its kind and save the alert
 * window's position on the way.
 */
#include "shell/windowblock.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace kelvarin {

namespace {

// The position of a kind here is its slot in m_windows and m_places, so the three arrays must keep
// the same length.
constexpr std::array<WindowKind, 4> blockKinds = {WindowKind::Alert, WindowKind::Options,
                                                  WindowKind::Editor, WindowKind::Calendar};

QRect primaryScreenRect()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    // With no screen at all the callers still get a usable rectangle.
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

QRect primaryWorkArea()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

QList<ScreenArea> qtScreens()
{
    QList<ScreenArea> out;
    for (const QScreen *s : QGuiApplication::screens())
        out.append({s->geometry(), s->availableGeometry()});
    return out;
}

// Restarts a one-shot timer on every move of the watched window.
class MoveEndWatcher : public QObject
{
public:
    // The window owns the watcher, so a plain pointer to it is enough. The block may be destroyed
    // first and is therefore held by a QPointer.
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
        // Each move starts the pause afresh: moves at 0, 100 and 200 ms with a pause of 300 lead
        // to one check at 500 ms. The correcting move starts the timer again too, and that later
        // check moves nothing once the window is in place.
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
      m_screenRect(primaryScreenRect), m_workArea(primaryWorkArea), m_screens(qtScreens)
{
    const BlockLayout initial;
    // Every slot starts with the default layout's rectangle, so attach() has a place to use even
    // when setPlace() was never called.
    for (WindowKind k : blockKinds)
        m_places[index(k)] = initial[k].rect;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
            // A null focus window means that none of the program's windows has the focus, and then
            // nothing is reclaimed.
            if (focus)
                reclaimFocusFromOwnWindow(alertBusy());
        });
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
    // The list is rebuilt from the accessors at each call, so setScreenRect() and setWorkArea()
    // can come in either order. Both replace a list given earlier, so setScreens() has to be
    // called after them to take effect.
    m_screens = [this] { return QList<ScreenArea>{ScreenArea{this->screenRect(), this->workArea()}}; };
}

void WindowBlock::setWorkArea(std::function<QRect()> workArea)
{
    m_workArea = std::move(workArea);
    m_screens = [this] { return QList<ScreenArea>{ScreenArea{this->screenRect(), this->workArea()}}; };
}

void WindowBlock::setScreens(std::function<QList<ScreenArea>()> screens)
{
    m_screens = std::move(screens);
}

QList<ScreenArea> WindowBlock::screens() const
{
    return m_screens ? m_screens() : qtScreens();
}

QRect WindowBlock::screenFor(const QRect &window) const
{
    // The whole screen the window is on, so a window on a second monitor is
    // not pulled onto the first one.
    const QRect s = screenOf(window, screens()).geometry;
    return s.isValid() ? s : screenRect();
}

bool WindowBlock::keepInsideOption() const
{
    // An empty function counts as option off; calling it would throw.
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
    // Kinds outside the block have no slot. Callers that take a kind from outside must test for
    // this before they index the arrays.
    return -1;
}

void WindowBlock::attach(FramelessWindow *window)
{
    if (!window)
        return;
    // Done before the slot test, so windows outside the block are tied to it as well.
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
    // The kept place changes only while the slot has no window; a live window's own geometry is
    // the sole record of where it is.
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
            // A window that does not exist counts as hidden, so rules that skip hidden windows
            // skip it too.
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
            // Only the position reaches a live window, never the layout's size. A window already
            // in place gets no needless move.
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
    // A false result ends here, with no window moved and nothing saved.
    if (!layout.controlla(kind, screenFor(layout[kind].rect), keepInsideOption()))
        return;
    apply(layout);
    writeposini();
}

void WindowBlock::controllaChain(WindowKind first)
{
    // Each step takes a new snapshot, so a later window is checked against the places the earlier
    // ones have just been given.
    for (WindowKind k : BlockLayout::chain(first))
        controlla(k);
}

void WindowBlock::placeInside(WindowKind kind)
{
    BlockLayout layout = snapshot();
    const QRect alertBefore = layout[WindowKind::Alert].rect;
    layout.keepShownInside(kind, screens());
    apply(layout);
    // Only the alert window's corner is saved, so moves of the other windows need no write.
    if (layout[WindowKind::Alert].rect != alertBefore)
        writeposini();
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
    // The qualified name selects the free function that computes a rectangle; unqualified, the
    // name would find this member instead. move() also counts from the frame's corner, so the
    // result can be passed on as it is.
    const QRect inside = kelvarin::keepInsideScreen(frame, screenFor(frame));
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
    // The window deletes the watcher along with itself. Every call adds another one, so one call
    // for each window is enough.
    if (window)
        new MoveEndWatcher(window, this, pauseMs);
}

void WindowBlock::placeBeforeShow(QWidget *window, WindowKind kind)
{
    if (!window || (kind == WindowKind::Editor && window->isVisible()))
        return;
    // The frame's size is used because the caption and borders of a framed window must fit on the
    // screen as well.
    const QSize size = window->frameGeometry().size();
    const QPoint first = firstPlace(kind, place(WindowKind::Alert), size, window->pos());
    // Computed from the alert window's place, it may fall past a screen edge.
    const QPoint p = keepInsideWorkArea(QRect(first, size), screens()).topLeft();
    if (p != window->pos())
        window->move(p);
    // For a block window already on screen the block rules run at once; a hidden one is only moved
    // here.
    if (isBlockKind(kind) && window->isVisible())
        placeInside(kind);
}

void WindowBlock::setBlockOnTop(bool onTop)
{
    m_onTop = onTop;
    for (const QPointer<FramelessWindow> &w : m_windows) {
        if (!w)
            continue;
        // Only the one flag is added or removed, and the window's other flags stay as they are.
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
        // A dragged block window may pull its neighbours along, so the whole chain runs from it.
        // The kinds below stand alone and are only kept on screen themselves.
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
        // Shown from a saved place that may lie off this screen or under a
        // panel: brought inside the work area whatever the option says, or
        // the user could not reach it.
        BlockLayout layout = snapshot();
        // The alert window is corrected and applied first, because the calls below read the live
        // windows again and must see its final place. The position is saved even if nothing moved.
        layout.alertShown(workAreaOf(layout[WindowKind::Alert].rect, screens()));
        apply(layout);
        writeposini();
        controlla(WindowKind::Editor);
        controlla(WindowKind::Calendar);
        controlla(WindowKind::Options);
        placeInside(WindowKind::Alert);
        break;
    }
    case WindowKind::Options:
    case WindowKind::Editor:
    case WindowKind::Calendar:
        controllaChain(window->kind());
        placeInside(window->kind());
        break;
    case WindowKind::DatePicker:
        // The rules run on the main calendar, not on the picker.
        controllaChain(WindowKind::Calendar);
        placeInside(WindowKind::Calendar);
        break;
    case WindowKind::Update:
        // This uses the primary screen's work area, whichever screen the block is on.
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
