/*
 * Computes where windows go using rectangles alone, and moves no real window. Free functions clamp
 * a rectangle to a screen or work area, pick the screen it belongs to and give first positions.
 * BlockLayout keeps four rectangles in a two-by-two grid: one of them is the anchor, clamped first
 * where the rule asks for it, and placeAround then derives the other three from it. Those three
 * are not clamped themselves, so they can end up off the screen.
 */
#include "shell/blocklayout.h"

#include <algorithm>
#include <limits>

namespace kelvarin {

QSize defaultWindowSize(WindowKind kind)
{
    // Windows in the same column share a width (417 left, 371 right) and those in the same row a
    // height (297 top, 306 bottom), so the default block forms an even grid.
    switch (kind) {
    case WindowKind::Alert:
        return {417, 297};
    case WindowKind::Options:
        return {371, 297};
    case WindowKind::Editor:
        return {417, 306};
    case WindowKind::Calendar:
        return {371, 306};
    case WindowKind::DayAgenda:
        return {456, 280};
    case WindowKind::Update:
        return {304, 179};
    // 371 * 0.59 = 218.89 and 306 * 0.59 = 180.54, both rounded up.
    case WindowKind::DatePicker:
        // the calendar at 59 %
        return {219, 181};
    case WindowKind::TimePicker:
        return {72, 36};
    case WindowKind::About:
        return {315, 217};
    }
    // Reached only by a value outside the enum; a default QSize is invalid (-1 by -1), not zero.
    return {};
}

bool isBlockKind(WindowKind kind)
{
    return kind == WindowKind::Alert || kind == WindowKind::Options || kind == WindowKind::Editor ||
           kind == WindowKind::Calendar;
}

QRect keepInsideScreen(QRect w, const QRect &screen)
{
    // Each test reads the position left by the one before it.
    if (w.left() < screen.left())
        w.moveLeft(screen.left());
    if (w.top() < screen.top())
        w.moveTop(screen.top());
    // Built from left() + width() because QRect::right() is one less than that sum. On a screen
    // 1920 wide starting at 0, a window 417 wide gets maxLeft 1503 and covers columns 1503 to
    // 1919.
    const int maxLeft = screen.left() + screen.width() - w.width();
    const int maxTop = screen.top() + screen.height() - w.height();
    if (w.left() >= maxLeft)
        w.moveLeft(maxLeft);
    if (w.top() >= maxTop)
        w.moveTop(maxTop);
    return w;
}

QPoint firstPlace(WindowKind kind, const QRect &alert, QSize size, QPoint current)
{
    const int aw = alert.width();
    const int ah = alert.height();
    switch (kind) {
    case WindowKind::Options:
        // The extra 1 leaves one free pixel: an alert window at 0 and 417 wide ends at column 416,
        // so this one starts at 418.
        return {alert.left() + aw + 1, alert.top()};
    case WindowKind::Editor:
        return {alert.left(), alert.top() + ah + 1};
    case WindowKind::Calendar:
        return {alert.left() + aw + 1, alert.top() + ah + 1};
    case WindowKind::About:
    case WindowKind::DayAgenda:
        // With the alert window 417 by 297 at 0,0 and a size of 315 by 217, integer halves give
        // 417 - 157 + 1 = 261 and 297 - 108 + 1 = 190.
        return {alert.left() + aw - size.width() / 2 + 1, alert.top() + ah - size.height() / 2 + 1};
    default:
        return current;
    }
}

QPoint bottomRightPlace(const QRect &workArea, QSize size)
{
    // From the work area's own edges, so a panel at the top or left does not
    // lift the window off the bottom-right corner.
    return {workArea.left() + workArea.width() - size.width(),
            workArea.top() + workArea.height() - size.height()};
}

ScreenArea screenOf(const QRect &window, const QList<ScreenArea> &screens)
{
    if (screens.isEmpty())
        return {};
    const ScreenArea *best = nullptr;
    qint64 bestOverlap = 0;
    for (const ScreenArea &s : screens) {
        const QRect common = s.geometry.intersected(window);
        // Widened before multiplying so that a large area cannot overflow int.
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        // Strictly greater, so the earlier screen in the list wins a tie and a screen without
        // overlap is never chosen here.
        if (overlap > bestOverlap) {
            best = &s;
            bestOverlap = overlap;
        }
    }
    if (!best) {
        // Off every screen: the nearest one, by the gap between the rectangles.
        qint64 bestGap = std::numeric_limits<qint64>::max();
        for (const ScreenArea &s : screens) {
            // Zero when the horizontal spans overlap, otherwise the distance between facing edges:
            // a window starting at 2000 beside a screen ending at 1919 gives 81.
            const qint64 dx = std::max({0, s.geometry.left() - window.right(),
                                        window.left() - s.geometry.right()});
            const qint64 dy = std::max({0, s.geometry.top() - window.bottom(),
                                        window.top() - s.geometry.bottom()});
            // The squared distance orders the screens as the real one would, without a square
            // root.
            const qint64 gap = dx * dx + dy * dy;
            if (gap < bestGap) {
                best = &s;
                bestGap = gap;
            }
        }
    }
    return *best;
}

QRect workAreaOf(const QRect &window, const QList<ScreenArea> &screens)
{
    // Falls back from the work area to the whole screen, then to the window itself, which makes a
    // later clamp change nothing.
    const ScreenArea s = screenOf(window, screens);
    if (s.workArea.isValid())
        return s.workArea;
    return s.geometry.isValid() ? s.geometry : window;
}

QRect keepInsideWorkArea(const QRect &window, const QList<ScreenArea> &screens)
{
    if (screens.isEmpty())
        return window;
    return keepInsideScreen(window, workAreaOf(window, screens));
}

BlockLayout::BlockLayout()
{
    for (WindowKind k :
         {WindowKind::Alert, WindowKind::Options, WindowKind::Editor, WindowKind::Calendar})
        (*this)[k].rect = QRect(QPoint(0, 0), defaultWindowSize(k));
    // With the default sizes this puts options at 418,0, editor at 0,298 and calendar at 418,298.
    placeAround(WindowKind::Alert);
}

int BlockLayout::index(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Alert:
        return 0;
    case WindowKind::Options:
        return 1;
    case WindowKind::Editor:
        return 2;
    case WindowKind::Calendar:
        return 3;
    default:
        // Stops a debug build; where asserts are off, the alert slot is returned, so callers check
        // isBlockKind first when the kind may be another.
        Q_ASSERT_X(false, "BlockLayout", "not a block window");
        return 0;
    }
}

void BlockLayout::placeAround(WindowKind anchor)
{
    // These are references into the slots, and moveTop and moveLeft keep the size, so only
    // positions change.
    QRect &alert = (*this)[WindowKind::Alert].rect;
    QRect &options = (*this)[WindowKind::Options].rect;
    QRect &editor = (*this)[WindowKind::Editor].rect;
    QRect &calendar = (*this)[WindowKind::Calendar].rect;
    // Each step may use a place set by the one before it, hence the order.
    switch (anchor) {
    case WindowKind::Alert:
        editor.moveTop(alert.top() + alert.height() + 1);
        editor.moveLeft(alert.left());
        calendar.moveTop(editor.top());
        // The right column starts after the editor's width here, and options below uses the same
        // sum so that both line up.
        calendar.moveLeft(editor.left() + editor.width() + 1);
        options.moveTop(alert.top());
        options.moveLeft(editor.left() + editor.width() + 1);
        break;
    case WindowKind::Editor:
        alert.moveTop(editor.top() - alert.height() - 1);
        alert.moveLeft(editor.left());
        calendar.moveTop(editor.top());
        calendar.moveLeft(editor.left() + editor.width() + 1);
        options.moveTop(alert.top());
        options.moveLeft(editor.left() + editor.width() + 1);
        break;
    case WindowKind::Calendar:
        options.moveTop(calendar.top() - options.height() - 1);
        options.moveLeft(calendar.left());
        alert.moveTop(options.top());
        alert.moveLeft(options.left() - alert.width() - 1);
        // The editor's row follows the alert window's height, so it matches the calendar's top
        // when alert and options are equally tall.
        editor.moveTop(alert.top() + alert.height() + 1);
        editor.moveLeft(alert.left());
        break;
    case WindowKind::Options:
        alert.moveTop(options.top());
        alert.moveLeft(options.left() - alert.width() - 1);
        editor.moveLeft(alert.left());
        editor.moveTop(alert.top() + alert.height() + 1);
        calendar.moveLeft(options.left());
        calendar.moveTop(editor.top());
        break;
    default:
        break;
    }
}

bool BlockLayout::controlla(WindowKind anchor, const QRect &screen, bool keepInside)
{
    if (!isBlockKind(anchor))
        return false;
    Slot &a = (*this)[anchor];
    if (!a.visible)
        return false;
    // The clamp must come before placeAround, or the other three would be placed around the old
    // position.
    if (keepInside)
        a.rect = keepInsideScreen(a.rect, screen);
    placeAround(anchor);
    // True even if no rectangle changed.
    return true;
}

void BlockLayout::alertShown(const QRect &screen)
{
    // Unlike controlla, this does not look at the visible flag.
    Slot &a = (*this)[WindowKind::Alert];
    a.rect = keepInsideScreen(a.rect, screen);
    placeAround(WindowKind::Alert);
}

void BlockLayout::keepShownInside(WindowKind shown, const QList<ScreenArea> &screens)
{
    if (!isBlockKind(shown) || !(*this)[shown].visible)
        return;
    Slot &a = (*this)[shown];
    a.rect = keepInsideWorkArea(a.rect, screens);
    placeAround(shown);
}

QList<WindowKind> BlockLayout::chain(WindowKind kind)
{
    using K = WindowKind;
    // When controlla runs in this order with keepInside set, each visible window may shift the
    // whole block again, so the last visible one has the final say.
    switch (kind) {
    case K::Alert:
        return {K::Alert, K::Editor, K::Calendar, K::Options};
    case K::Editor:
        return {K::Editor, K::Alert, K::Calendar, K::Options};
    case K::Calendar:
        return {K::Calendar, K::Alert, K::Editor, K::Options};
    case K::Options:
        return {K::Options, K::Alert, K::Editor, K::Calendar};
    default:
        return {};
    }
}

} // namespace kelvarin
