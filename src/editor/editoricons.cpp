/*
 * Paints each editor button picture into a small transparent pixmap and pairs an enabled and a
 * greyed version in one QIcon. editorIcon() calls draw() twice; draw() sets one ink for pen and
 * brush before a switch paints the chosen picture, and triangle() supplies the arrows.
 */
#include "editor/editoricons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kelvarin {

namespace {

// The coordinates below are literals laid out for 16 by 16, so a change here alone would crop or
// pad the pictures, not scale them.
constexpr int kSize = 16;

// x is the left edge of a shape 6 wide and 10 high, centred on y = 8. The fill is the painter's
// brush, which must be set before the call.
void triangle(QPainter &p, bool left, qreal x)
{
    QPainterPath path;
    if (left) {
        path.moveTo(x + 6, 3);
        path.lineTo(x, 8);
        path.lineTo(x + 6, 13);
    } else {
        path.moveTo(x, 3);
        path.lineTo(x + 6, 8);
        path.lineTo(x, 13);
    }
    path.closeSubpath();
    p.fillPath(path, p.brush());
}

QPixmap draw(EditorIcon which, bool enabled)
{
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = enabled ? QColor(40, 60, 120) : QColor(170, 170, 170);
    p.setBrush(ink);
    QPen pen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (which) {
    case EditorIcon::First:
        p.fillRect(QRectF(3, 3, 2, 10), ink);
        triangle(p, true, 6);
        break;
    case EditorIcon::Prior:
        triangle(p, true, 5);
        break;
    case EditorIcon::Next:
        triangle(p, false, 5);
        break;
    case EditorIcon::Last:
        triangle(p, false, 4);
        p.fillRect(QRectF(11, 3, 2, 10), ink);
        break;
    case EditorIcon::Insert:
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case EditorIcon::Delete:
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case EditorIcon::Post:
        p.setPen(QPen(enabled ? QColor(20, 130, 40) : ink, 2, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 4)}));
        break;
    case EditorIcon::Cancel:
        p.setPen(QPen(enabled ? QColor(190, 30, 30) : ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case EditorIcon::Refresh: {
        p.setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree, counter-clockwise: from the top, three
        // quarters of the way round to the right-hand side. The gap is the upper right quarter,
        // and the head drawn next points into it.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(8, 0.5);
        head.lineTo(12, 3);
        head.lineTo(8, 5.5);
        head.closeSubpath();
        p.fillPath(head, ink);
        break;
    }
    case EditorIcon::Calendar:
        p.setPen(QPen(ink, 1));
        p.setBrush(Qt::white);
        // Half coordinates put the 1-wide pen on whole pixels: the left edge at 2.5 covers 2 to 3
        // and stays sharp under antialiasing.
        p.drawRect(QRectF(2.5, 3.5, 11, 10));
        p.fillRect(QRectF(2.5, 3.5, 11, 3), enabled ? QColor(200, 40, 40) : ink);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                p.fillRect(QRectF(4 + c * 3, 8 + r * 2.5, 2, 1.5), ink);
        break;
    case EditorIcon::Clock:
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
        p.drawLine(QPointF(8, 8), QPointF(11, 9));
        break;
    case EditorIcon::Grid:
        p.setPen(QPen(ink, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        for (qreal y : {5.5, 8.5, 11.0})
            p.drawLine(QPointF(2.5, y), QPointF(13.5, y));
        p.drawLine(QPointF(6.5, 2.5), QPointF(6.5, 13.5));
        break;
    }
    return pm;
}

} // namespace

QIcon editorIcon(EditorIcon which)
{
    QIcon icon;
    icon.addPixmap(draw(which, true), QIcon::Normal);
    // With no pixmap for Disabled, Qt would derive one from the normal picture.
    icon.addPixmap(draw(which, false), QIcon::Disabled);
    return icon;
}

} // namespace kelvarin
