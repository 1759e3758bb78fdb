#pragma once

#include <QPointer>
#include <QWidget>

namespace kelvarin {

// A dotted frame around whichever control of its window has the keyboard
// focus. The program's flat buttons and borderless memo draw no focus of their
// own, so without it a key typed into the window could press an unseen control.
class FocusMark final : public QWidget
{
    Q_OBJECT

public:
    explicit FocusMark(QWidget *window);

    // The control the mark surrounds, or null while it is hidden.
    QWidget *target() const { return m_target; }
    static QColor color() { return QColor(166, 87, 0); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged(QWidget *now);
    void follow();

    QPointer<QWidget> m_target;
};

} // namespace kelvarin
