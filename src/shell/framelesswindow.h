#pragma once

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QWidget>

namespace kelvarin {

class WindowBlock;

// What a window is to the shared window rules: its place in the two-by-two
// block (the first four), whether it can be dragged, and what it does when it
// loses the focus.
enum class WindowKind
{
    Alert,      // block top left
    Options,    // block top right
    Editor,     // block bottom left
    Calendar,   // block bottom right (the main calendar)
    DayAgenda,  // dragged freely, kept inside the screen, keeps the focus
    Update,     // dragged freely, kept inside the screen, shown at the work area's corner
    DatePicker, // the calendar used to pick a date: no drag, closes when left
    TimePicker, // no drag, closes when left
    About,      // framed dialog (not a FramelessWindow); listed for its size and first place
};

// Sizes the layouts give each window, used for block places of windows that
// do not exist yet. Real windows use their own size.
QSize defaultWindowSize(WindowKind kind);
bool isBlockKind(WindowKind kind);

// Base of the program's borderless windows: top-level, always on top, no
// taskbar entry, tooltip background with the two-tone one-pixel frame, moved
// by dragging the background with any mouse button.
//
// Subclasses that override showEvent(), mousePressEvent(), mouseMoveEvent(),
// mouseReleaseEvent(), paintEvent() or event() must call the base version.
class FramelessWindow : public QWidget
{
    Q_OBJECT

public:
    // Normally parentless: each of these is a top-level window of its own.
    explicit FramelessWindow(WindowKind kind, QWidget *parent = nullptr);
    ~FramelessWindow() override;

    WindowKind kind() const { return m_kind; }

    // Set by WindowBlock::attach(); without a block the window still draws and
    // drags but applies no placement rule.
    WindowBlock *block() const;

    bool isDraggable() const;
    bool isDragging() const { return m_dragButton != Qt::NoButton; }

    // The day agenda and windows marked with the property "kelvarinKeepsFocus"
    // (the About box) take the focus back from the program's other windows.
    static bool keepsFocus(const QWidget *w);

    static const QColor &frameLightColor(); // top and left edge
    static const QColor &frameDarkColor();  // right and bottom edge

Q_SIGNALS:
    // The user let go after dragging the window and the placement rules ran.
    void dragFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class WindowBlock;
    void setBlock(WindowBlock *block);
    void handleDeactivation(bool alertBusy);

    WindowKind m_kind;
    QPointer<WindowBlock> m_block;
    Qt::MouseButton m_dragButton = Qt::NoButton;
    QPoint m_dragOffset; // press point relative to the window's top-left
};

// One of our windows became active, perhaps coming back from another
// program: a visible window that keeps the focus (and a picker while an alert
// is raised) takes it back, as it would had it lost it to that window.
void reclaimFocusFromOwnWindow(bool alertBusy);

// After a window of ours was raised without the focus (the alert window at a
// tick), the windows that keep the focus and open pickers go back above it.
void raiseFocusKeepers(const QWidget *below);

} // namespace kelvarin
