/*
 * Lends a TimePicker, made on first use, to a caller that wants a time of day: choose() keeps the
 * callback and the starting time, the picker reads its start through EditorDateTarget and on
 * closing passes its result to writeDateField(), which calls back only if the hour or minute
 * changed.
 */
#include "editor/putofftimepicker.h"

#include "editor/timepicker.h"
#include "rules/clock.h"
#include "shell/windowblock.h"

namespace kelvarin {

PutOffTimePicker::PutOffTimePicker(const Clock &clock, WindowBlock *block)
    : m_clock(clock), m_block(block)
{
}

PutOffTimePicker::~PutOffTimePicker()
{
    // With no callback editorShown() is false, so nothing is reported during destruction.
    m_chosen = nullptr;
    delete m_picker;
}

TimePicker *PutOffTimePicker::picker() const
{
    return m_picker;
}

void PutOffTimePicker::choose(QRect anchor, QTime initial, std::function<void(QTime)> chosen)
{
    if (!m_picker) {
        m_picker = new TimePicker(*this, m_clock);
        if (m_block)
            m_block->attach(m_picker);
    }
    m_anchor = anchor;
    m_initial = m_clock.now().replaceTime(initial.hour(), initial.minute(), 0, 0);
    m_chosen = std::move(chosen);
    m_picker->setWindowTitle(TimePicker::tr("Rimanda alle ore"));
    m_picker->move(anchor.left(), anchor.bottom() + 1);
    m_picker->show();
    m_picker->raise();
    m_picker->activateWindow();
}

bool PutOffTimePicker::writeDateField(DateTime value)
{
    // Called once, as the picker closes.
    auto chosen = std::exchange(m_chosen, nullptr);
    const QTime picked(value.hour(), value.minute());
    if (chosen && picked != QTime(m_initial.hour(), m_initial.minute()))
        chosen(picked);
    return true;
}

} // namespace kelvarin
