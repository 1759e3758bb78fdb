#pragma once

#include "rules/datetime.h"
#include "shell/framelesswindow.h"

#include <QTime>
#include <optional>

class QTimeEdit;

namespace kelvarin {

class Clock;
class EditorDateTarget;

// The tiny popup that sets the hour and minute of the editor's date field.
// It has no buttons: it closes when it loses the activation to another window
// (unless the alert window brought itself up), when the user leaves the
// program, or with the editor; those closes write its time back. Enter
// writes and closes, Escape closes without writing.
class TimePicker final : public FramelessWindow
{
    Q_OBJECT

public:
    static constexpr int Width = 72;
    static constexpr int Height = 36;

    TimePicker(EditorDateTarget &target, const Clock &clock, QWidget *parent = nullptr);

    // The date the picker writes back: the base's date with the picked hour
    // and minute, seconds 0.
    static DateTime combine(DateTime base, QTime picked);

    // The time that the keys typed since the picker opened spell, over the
    // time shown: "9" or "09" the hour, "930" and "0930" hour and minutes,
    // "9:30", "9.30" or "9,30" hour and minutes around the separator. Empty
    // while the keys spell no time (an hour over 23, minutes over 59).
    static std::optional<QTime> typedTime(const QString &typed, QTime shown);

    QTimeEdit *timeEdit() const { return m_edit; }
    DateTime baseValue() const { return m_base; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitToFont();
    bool typeKey(const QString &text);

    EditorDateTarget &m_target;
    const Clock &m_clock;
    QTimeEdit *m_edit = nullptr;
    DateTime m_base;
    QString m_typed;          // digits and separator typed since the opening
    bool m_cancelled = false; // closed by Escape: nothing is written
};

} // namespace kelvarin
