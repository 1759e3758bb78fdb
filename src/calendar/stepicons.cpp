/*
 * Draws the step icons in code. stepIcon() has draw() paint the same picture at scales 1 and 2 and
 * gathers both in one QIcon; draw() fills the triangles laid out by leftTriangle() and mirrors the
 * painter for the forward steps.
 */
#include "calendar/stepicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kelvarin {

namespace {

constexpr int kSize = 12;

// A triangle pointing left, its tip at x, in a box of kSize units.
void leftTriangle(QPainterPath &path, qreal x)
{
    path.moveTo(x + 4.5, 2);
    path.lineTo(x, 6);
    path.lineTo(x + 4.5, 10);
    path.closeSubpath();
}

QPixmap draw(StepIcon which, const QColor &ink, int scale)
{
    QPixmap pm(kSize * scale, kSize * scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const bool forward = which == StepIcon::DayForward || which == StepIcon::MonthForward ||
                         which == StepIcon::YearForward;
    if (forward) {
        // The same picture, mirrored.
        p.translate(kSize, 0);
        // The transformation given last acts first on the points: x becomes -x, then 12 - x. The
        // tip of the day triangle thus goes from 3.5 to 8.5 and points right.
        p.scale(-1, 1);
    }
    QPainterPath path;
    switch (which) {
    case StepIcon::DayBack:
    case StepIcon::DayForward:
        leftTriangle(path, 3.5);
        break;
    case StepIcon::MonthBack:
    case StepIcon::MonthForward:
        leftTriangle(path, 1.5);
        leftTriangle(path, 6);
        break;
    case StepIcon::YearBack:
    case StepIcon::YearForward:
        path.addRect(QRectF(1, 2, 1.5, 8));
        leftTriangle(path, 3);
        leftTriangle(path, 7);
        break;
    }
    p.fillPath(path, ink);
    return pm;
}

} // namespace

QIcon stepIcon(StepIcon which, const QColor &ink)
{
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pm = draw(which, ink, scale);
        // Set once the drawing is done: the 24-pixel picture then counts as 12 logical pixels. Set
        // earlier, it would make the painter scale a second time.
        pm.setDevicePixelRatio(scale);
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace kelvarin
