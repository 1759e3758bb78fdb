/*
 * Ties one label to one line edit through two signals and an event filter. A refused key shows the
 * note at once, while a change of text hides it or shows it depending on what the field now holds.
 * Every showing works out the position again, so a field or window that has changed size since the
 * last time is followed.
 */
#include "shell/rangenote.h"

#include <QEvent>
#include <QLineEdit>
#include <algorithm>

namespace kelvarin {

// The parent is the field's window at this moment, and place() maps into that same parent, so the
// field must already sit in its final window.
RangeNote::RangeNote(QLineEdit *field, int minimum, int maximum)
    : QLabel(text(minimum, maximum), field->window()),
      m_field(field),
      m_minimum(minimum),
      m_maximum(maximum)
{
    setObjectName(field->objectName() + QStringLiteral("Nota"));
    setAutoFillBackground(true);
    setMargin(1);
    setFrameShape(QFrame::Box);
    // The tooltip colours, which every style keeps readable.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    setPalette(pal);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    connect(field, &QLineEdit::inputRejected, this, &RangeNote::refused);
    connect(field, &QLineEdit::textChanged, this, &RangeNote::follow);
    field->installEventFilter(this);
}

bool RangeNote::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
        hide();
    return QLabel::eventFilter(watched, event);
}

QString RangeNote::text(int minimum, int maximum)
{
    return tr("un numero intero da %1 a %2").arg(minimum).arg(maximum);
}

bool RangeNote::accepts(const QString &text) const
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // toInt() also reads signs and surrounding blanks, so these are refused separately: with 0 to
    // 255, "+5" and " 5" fail, while "007" passes as 7.
    return ok && text.trimmed() == text && !text.startsWith(u'+') && !text.startsWith(u'-') &&
           n >= m_minimum && n <= m_maximum;
}

void RangeNote::refused()
{
    place();
    show();
    raise();
}

void RangeNote::follow(const QString &text)
{
    // An emptied field is the user on the way to another number.
    if (text.isEmpty() || accepts(text))
        hide();
    else
        refused();
}

void RangeNote::place()
{
    if (!m_field)
        return;
    adjustSize();
    QWidget *window = parentWidget();
    const QPoint below = m_field->mapTo(window, QPoint(0, m_field->height()));
    // Right-aligned with the field where it is wider, inside the window.
    int x = below.x() + m_field->width() - width();
    // A field at x 20, 60 wide, with a note 180 wide gives -100, which becomes 0. The inner max
    // keeps the upper bound from falling below 0 when the note is wider than the window, since
    // std::clamp needs ordered bounds.
    x = std::clamp(x, 0, std::max(0, window->width() - width()));
    move(x, std::min(below.y(), window->height() - height()));
}

} // namespace kelvarin
