#include "shell/focusmark.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace kelvarin {

FocusMark::FocusMark(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("FocusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { focusChanged(now); });
}

void FocusMark::focusChanged(QWidget *now)
{
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = nullptr;
    QWidget *window = parentWidget();
    if (!now || now == window || !window->isAncestorOf(now) ||
        !(now->focusPolicy() & Qt::TabFocus)) {
        hide();
        return;
    }
    m_target = now;
    // Moved or resized controls (the labels sized to their text) take the mark along.
    m_target->installEventFilter(this);
    follow();
}

void FocusMark::follow()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    const QPoint topLeft = m_target->mapTo(parentWidget(), QPoint(0, 0));
    // One pixel outside the control where there is room, so the mark does not
    // hide its border; clipped to the window's own frame.
    QRect r(topLeft, m_target->size());
    r.adjust(-1, -1, 1, 1);
    r &= parentWidget()->rect().adjusted(1, 1, -1, -1);
    setGeometry(r);
    raise();
    show();
    update();
}

bool FocusMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPen pen(color());
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kelvarin
