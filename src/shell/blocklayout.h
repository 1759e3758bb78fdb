#pragma once

#include "shell/framelesswindow.h"

#include <QList>
#include <QRect>

#include <array>

namespace kelvarin {

// Plain rectangle arithmetic of the window rules, free of widgets.

// Moves `window` back inside `screen`, left and top first, then right and
// bottom; touching the right or bottom edge counts as reaching it. A window
// larger than the screen ends with its right or bottom edge on the screen's.
QRect keepInsideScreen(QRect window, const QRect &screen);

// Top-left corner a window of `size` gets before a command shows it, relative
// to the alert window's rectangle: options to the right, editor below,
// calendar diagonally, About box and day agenda centred on the alert window's
// bottom-right corner. Other kinds keep `current`.
QPoint firstPlace(WindowKind kind, const QRect &alert, QSize size, QPoint current);

// Bottom-right corner of the work area, where the update window appears.
QPoint bottomRightPlace(const QRect &workArea, QSize size);

// One monitor: its whole rectangle and the part panels leave free.
struct ScreenArea
{
    QRect geometry;
    QRect workArea;
};

// The screen `window` is on: the one it overlaps most, else the nearest one
// (a place computed past the last screen's edge). Empty without screens.
ScreenArea screenOf(const QRect &window, const QList<ScreenArea> &screens);
QRect workAreaOf(const QRect &window, const QList<ScreenArea> &screens);

// Moved inside the work area of the screen it is on.
QRect keepInsideWorkArea(const QRect &window, const QList<ScreenArea> &screens);

// The four block windows as rectangles and visibility, with the block rules.
class BlockLayout
{
public:
    struct Slot
    {
        QRect rect;
        bool visible = false;
    };

    // All four at their default sizes, anchored with the alert window at 0,0.
    BlockLayout();

    Slot &operator[](WindowKind kind) { return m_slots[index(kind)]; }
    const Slot &operator[](WindowKind kind) const { return m_slots[index(kind)]; }

    // The other three block windows placed around `anchor` (visible or not).
    void placeAround(WindowKind anchor);

    // Nothing when the anchor is hidden; else kept inside `screen` when
    // `keepInside`, then the others placed around it. True when it ran, i.e.
    // when the caller must save the block position.
    bool controlla(WindowKind anchor, const QRect &screen, bool keepInside);

    // The alert window is being shown: always kept inside the screen, then the
    // others placed around it.
    void alertShown(const QRect &screen);

    // `shown` (a visible block window) has just been shown or placed: it is
    // moved inside the work area of its screen and the others are placed
    // around it.
    void keepShownInside(WindowKind shown, const QList<ScreenArea> &screens);

    // Order of the controlla chain after `kind` was dragged or shown (the
    // window itself first). Empty for kinds outside the block.
    static QList<WindowKind> chain(WindowKind kind);

private:
    static int index(WindowKind kind);
    std::array<Slot, 4> m_slots;
};

} // namespace kelvarin
