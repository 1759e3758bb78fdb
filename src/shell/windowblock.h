#pragma once

#include "shell/blocklayout.h"
#include "shell/framelesswindow.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <array>
#include <functional>

namespace kelvarin {

// Keeps the alert window, options window, editor and main calendar together
// as a two-by-two block, keeps windows inside the screen and saves the block
// position. One instance for the program; every FramelessWindow is attached
// to it. Block windows that do not exist yet keep a place of their own, so
// they stand in the block when they arrive.
class WindowBlock : public QObject
{
    Q_OBJECT

public:
    explicit WindowBlock(QObject *parent = nullptr);
    ~WindowBlock() override;

    // The option "keep inside screen", read at every use. Default: on.
    void setKeepInsideOption(std::function<bool()> option);
    // Saves the alert window's left and top after every rearrangement.
    void setWritePos(std::function<void(int x, int y)> writePos);
    // True while the alert cycle is raising the alert window. Default: false.
    void setAlertBusy(std::function<bool()> alertBusy);
    // Primary screen's full rectangle and its work area; default from Qt.
    void setScreenRect(std::function<QRect()> screenRect);
    void setWorkArea(std::function<QRect()> workArea);
    // Every screen with its work area; by default Qt's screens, or the one
    // screen given by setScreenRect() and setWorkArea() once either is set.
    void setScreens(std::function<QList<ScreenArea>()> screens);

    bool keepInsideOption() const;
    bool alertBusy() const;
    QRect screenRect() const;
    QRect workArea() const;
    QList<ScreenArea> screens() const;
    // Whole rectangle of the screen `window` is on (the "keep inside" option
    // and the alert window's showing use the full screen, not the work area).
    QRect screenFor(const QRect &window) const;

    // Registers any borderless window; a block kind takes its block place
    // (moved to the place kept for it). A second window of the same block
    // kind replaces the first.
    void attach(FramelessWindow *window);
    FramelessWindow *window(WindowKind kind) const;

    // Current rectangle of a block window, or the place kept for it.
    QRect place(WindowKind kind) const;
    // Sets a block window's top-left (e.g. the alert window from the saved
    // position at start) without applying any rule.
    void setPlace(WindowKind kind, QPoint topLeft);

    // Block rules. controlla() does nothing for a hidden window.
    void controlla(WindowKind kind);
    void controllaChain(WindowKind first); // kind first, then the others in order
    void writeposini();
    // A block window was shown or placed: it comes inside the work area of
    // its screen, whatever the option says, and the block follows it.
    void placeInside(WindowKind kind);

    // Moves any window (also a framed one, by its frame) inside the screen.
    void keepInsideScreen(QWidget *window) const;
    // The same, only when the window is visible and the option is on.
    void keepInsideScreenIfOption(QWidget *window) const;

    // For a framed window the user moves by its caption (the About box): once
    // it has stopped moving for a moment, keepInsideScreenIfOption(). X11
    // reports no end of a move, so a pause stands for it.
    void keepInsideAfterMoves(QWidget *window, int pauseMs = 300);

    // The place a window gets before a command shows it (options, editor,
    // calendar, About box, day agenda), relative to the alert window. The
    // editor is left alone while visible.
    void placeBeforeShow(QWidget *window, WindowKind kind);

    // Takes the four block windows out of the always-on-top layer (false) or
    // puts them back (true), so a dialog of ours can come to the front.
    void setBlockOnTop(bool onTop);
    bool isBlockOnTop() const { return m_onTop; }

    // Called by FramelessWindow; public so windows not derived from it can
    // follow the same rules.
    void dragEnded(FramelessWindow *window);
    void windowShown(FramelessWindow *window);
    void windowDeactivated(FramelessWindow *window);

private:
    BlockLayout snapshot() const;
    void apply(const BlockLayout &layout);
    static int index(WindowKind kind);

    std::function<bool()> m_keepInside;
    std::function<void(int, int)> m_writePos;
    std::function<bool()> m_alertBusy;
    std::function<QRect()> m_screenRect;
    std::function<QRect()> m_workArea;
    std::function<QList<ScreenArea>()> m_screens;
    std::array<QPointer<FramelessWindow>, 4> m_windows;
    std::array<QRect, 4> m_places; // for block windows not attached yet
    bool m_onTop = true;
};

// Keeps the block out of the always-on-top layer while it lives.
class BlockOffTop
{
public:
    explicit BlockOffTop(WindowBlock *block) : m_block(block)
    {
        if (m_block)
            m_block->setBlockOnTop(false);
    }
    ~BlockOffTop()
    {
        if (m_block)
            m_block->setBlockOnTop(true);
    }
    BlockOffTop(const BlockOffTop &) = delete;
    BlockOffTop &operator=(const BlockOffTop &) = delete;

private:
    QPointer<WindowBlock> m_block;
};

// No key presses are synthesised to move the focus on this platform: the
// window manager raises and focuses the alert window when it asks for it.
inline void focusNudge() {}

} // namespace kelvarin
