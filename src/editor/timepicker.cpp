/*
 * Edits a time of day in a small popup and writes it to an EditorDateTarget on closing.
 * showEvent() loads the target's date into m_base and the field. Typed characters collect in
 * m_typed, which typedTime() turns into a time, and closeEvent() joins the field's time with the
 * day in m_base. One window serves many openings, so showEvent() also resets the typing buffer and
 * the cancel flag.
 */
#include "editor/timepicker.h"

#include "calendar/editordatetarget.h"
#include "rules/clock.h"
#include "rules/displayformat.h"
#include "shell/focusmark.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimeEdit>

#include <algorithm>

namespace kelvarin {

namespace {

constexpr int kMargin = 8;

bool isSeparator(QChar c)
{
    return c == u':' || c == u'.' || c == u',';
}

} // namespace

TimePicker::TimePicker(EditorDateTarget &target, const Clock &clock, QWidget *parent)
    : FramelessWindow(WindowKind::TimePicker, parent), m_target(target), m_clock(clock)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(tr("Kelvarin - Impostazione orario"));
    m_edit = new QTimeEdit(this);
    m_edit->setObjectName(QStringLiteral("DateTimePicker1"));
    m_edit->setDisplayFormat(QStringLiteral("HH.mm"));
    m_edit->setLocale(programLocale());
    // The filter sees keys before QTimeEdit does, so digits can be read as one whole time instead
    // of section by section.
    m_edit->installEventFilter(this);
    new FocusMark(this);
    fitToFont();
}

DateTime TimePicker::combine(DateTime base, QTime picked)
{
    // The day comes from base, the time from picked, and the seconds become zero.
    return DateTime::encode(base.year(), base.month(), base.day(), picked.hour(), picked.minute(),
                            0);
}

// A missing minute is taken from shown; nullopt means the text is not a valid time. With 14:20
// shown, "9" gives 9:20, "930" gives 9:30 and "9:5" gives 9:05, while "25" and "12345" give
// nothing.
std::optional<QTime> TimePicker::typedTime(const QString &typed, QTime shown)
{
    if (typed.isEmpty())
        return std::nullopt;
    int hour = -1;
    int minute = shown.minute();
    const qsizetype sep = std::find_if(typed.begin(), typed.end(), isSeparator) - typed.begin();
    const QString hourPart = typed.left(sep);
    // Without a separator sep equals the length of the text, so this test tells whether one was
    // found.
    if (sep < typed.size()) {
        const QString minutePart = typed.mid(sep + 1);
        if (hourPart.isEmpty() || hourPart.size() > 2 || minutePart.size() > 2)
            return std::nullopt;
        hour = hourPart.toInt();
        if (!minutePart.isEmpty())
            minute = minutePart.toInt();
    } else if (typed.size() <= 2) {
        hour = typed.toInt();
    } else if (typed.size() <= 4) {
        // The last two digits are the minutes, the rest the hour.
        hour = typed.left(typed.size() - 2).toInt();
        minute = typed.right(2).toInt();
    } else {
        return std::nullopt;
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return QTime(hour, minute);
}

void TimePicker::fitToFont()
{
    // The layout's 55 x 21 field, wider and taller where the font in use
    // needs it to show the whole time beside its arrows.
    const QSize hint = m_edit->sizeHint();
    const QSize field(std::max(55, hint.width()), std::max(21, hint.height()));
    m_edit->setGeometry(kMargin, kMargin, field.width(), field.height());
    setFixedSize(std::max(Width, field.width() + 2 * kMargin - 1),
                 std::max(Height, field.height() + 2 * kMargin - 1));
}

void TimePicker::changeEvent(QEvent *event)
{
    FramelessWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_edit)
        fitToFont();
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
    m_typed.clear();
    m_cancelled = false;
    FramelessWindow::showEvent(event);
    m_edit->setFocus();
    // Each opening starts on the hour, selected, so what is typed replaces it.
    m_edit->setCurrentSection(QDateTimeEdit::HourSection);
    m_edit->setSelectedSection(QDateTimeEdit::HourSection);
}

// Returns true when it has used the key. After "1234" a "5" makes five digits, so m_typed becomes
// "5" and the hour 5 with the minutes kept. "093" reads as 0:93, which is no time, so the field
// waits until "0930" sets 9:30.
bool TimePicker::typeKey(const QString &text)
{
    if (text.size() != 1 || !(text[0].isDigit() || isSeparator(text[0])))
        return false;
    // Keys that can no longer become a time ("12345", "9:3:") start a new one;
    // "093" may still become "0930" and waits.
    const QString typed = m_typed + text;
    const qsizetype seps = std::count_if(typed.begin(), typed.end(), isSeparator);
    const qsizetype sep = std::find_if(typed.begin(), typed.end(), isSeparator) - typed.begin();
    const bool canGrow = seps == 0
                             ? typed.size() <= 4
                             : seps == 1 && sep >= 1 && sep <= 2 && typed.size() - sep - 1 <= 2;
    m_typed = canGrow ? typed : text;
    if (const std::optional<QTime> t = typedTime(m_typed, m_edit->time()))
        m_edit->setTime(*t);
    // The selection follows the typing: "12" stays on the hour, while "123", read as 1:23, moves
    // on to the minutes.
    const bool onMinutes =
        m_typed.size() > 2 || std::any_of(m_typed.begin(), m_typed.end(), isSeparator);
    const auto section = onMinutes ? QDateTimeEdit::MinuteSection : QDateTimeEdit::HourSection;
    m_edit->setCurrentSection(section);
    m_edit->setSelectedSection(section);
    return true;
}

bool TimePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            close();
            return true;
        case Qt::Key_Escape:
            // Set before close(), because closeEvent() runs inside that call and checks it.
            m_cancelled = true;
            close();
            return true;
        case Qt::Key_Backspace:
            // Removes the last typed character, not one from the field. If the rest is empty or no
            // valid time, as "93" left from "930", the field keeps its time.
            m_typed.chop(1);
            if (const std::optional<QTime> t = typedTime(m_typed, m_edit->time()))
                m_edit->setTime(*t);
            return true;
        default:
            // Shift is let through, since some keyboard layouts need it for a colon.
            if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                typeKey(key->text()))
                return true;
            // Arrows and the rest: the field's own keys, a fresh start for typing.
            m_typed.clear();
            break;
        }
    }
    return FramelessWindow::eventFilter(watched, event);
}

// Writes the time before the base class handles the event, while the window still counts as
// visible.
void TimePicker::closeEvent(QCloseEvent *event)
{
    // While the editor closes (hidden, table closed) nothing is written, nor
    // after Escape.
    if (isVisible() && !m_cancelled && m_target.editorShown())
        m_target.writeDateField(combine(m_base, m_edit->time()));
    FramelessWindow::closeEvent(event);
}

} // namespace kelvarin
