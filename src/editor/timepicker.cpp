#include "editor/timepicker.h"

#include "calendar/editordatetarget.h"
#include "rules/clock.h"
#include "rules/displayformat.h"

#include <QCloseEvent>
#include <QTimeEdit>

namespace kelvarin {

TimePicker::TimePicker(EditorDateTarget &target, const Clock &clock, QWidget *parent)
    : FramelessWindow(WindowKind::TimePicker, parent), m_target(target), m_clock(clock)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(tr("Kelvarin - Impostazione orario"));
    setFixedSize(Width, Height);
    m_edit = new QTimeEdit(this);
    m_edit->setObjectName(QStringLiteral("DateTimePicker1"));
    m_edit->setGeometry(8, 8, 55, 21);
    m_edit->setDisplayFormat(QStringLiteral("HH.mm"));
    m_edit->setLocale(programLocale());
}

DateTime TimePicker::combine(DateTime base, QTime picked)
{
    return DateTime::encode(base.year(), base.month(), base.day(), picked.hour(), picked.minute(), 0);
}

void TimePicker::showEvent(QShowEvent *event)
{
    const std::optional<DateTime> field = m_target.dateFieldValue();
    if (field) {
        m_base = *field;
    } else {
        // An empty or unreadable field is replaced by now at once.
        m_base = m_clock.now();
        m_target.writeDateField(m_base);
    }
    m_edit->setTime(QTime(m_base.hour(), m_base.minute()));
    FramelessWindow::showEvent(event);
    m_edit->setFocus();
}

void TimePicker::closeEvent(QCloseEvent *event)
{
    // While the editor closes (hidden, table closed) nothing is written.
    if (isVisible() && m_target.editorShown())
        m_target.writeDateField(combine(m_base, m_edit->time()));
    FramelessWindow::closeEvent(event);
}

} // namespace kelvarin
