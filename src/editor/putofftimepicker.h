#pragma once

#include "calendar/editordatetarget.h"
#include "editor/timepicker.h"
#include "rules/displayformat.h"

#include <QPointer>
#include <QTime>
#include <functional>

namespace kelvarin {

class Clock;
class WindowBlock;

// The time picker serving "Rimanda" › "Scegli l'ora..." on the alert window:
// the same popup as the editor's, writing into a callback instead of a date
// field. A picker closed with the time it opened on changes nothing.
class PutOffTimePicker final : public EditorDateTarget
{
public:
    explicit PutOffTimePicker(const Clock &clock, WindowBlock *block = nullptr);
    ~PutOffTimePicker() override;

    // Shows the picker just below `anchor` (global) on `initial`.
    void choose(QRect anchor, QTime initial, std::function<void(QTime)> chosen);
    TimePicker *picker() const;

    // EditorDateTarget
    bool editorShown() const override { return bool(m_chosen); }
    std::optional<DateTime> dateFieldValue() const override { return m_initial; }
    // No typed text here: the put-off starts from a date that always reads.
    QString dateFieldText() const override { return formatDateTime(m_initial); }
    bool writeDateField(DateTime value) override;
    QRect dateFieldGlobalRect() const override { return m_anchor; }
    void startNewReminder() override {}

private:
    const Clock &m_clock;
    WindowBlock *m_block;
    QPointer<TimePicker> m_picker;
    DateTime m_initial;
    QRect m_anchor;
    std::function<void(QTime)> m_chosen;
};

} // namespace kelvarin
