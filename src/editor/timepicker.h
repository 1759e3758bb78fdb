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
// program, or with the editor; every close writes its time back.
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

    QTimeEdit *timeEdit() const { return m_edit; }
    DateTime baseValue() const { return m_base; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    EditorDateTarget &m_target;
    const Clock &m_clock;
    QTimeEdit *m_edit = nullptr;
    DateTime m_base;
};

} // namespace kelvarin
