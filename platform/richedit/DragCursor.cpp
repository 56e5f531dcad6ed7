/*
 * Paints a mouse cursor, an arrow with a small lined sheet below it, on a transparent pixmap. The
 * coordinates end in .5 so that the one-pixel pen is centred on pixels.
 */
#include "DragCursor.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int kSize = 32;

void DrawArrow(QPainter& Painter)
{
    QPainterPath arrow;
    arrow.moveTo(0.5, 0.5);
    arrow.lineTo(0.5, 15.5);
    arrow.lineTo(4.5, 11.5);
    arrow.lineTo(7.5, 17.5);
    arrow.lineTo(9.5, 16.5);
    arrow.lineTo(6.5, 10.5);
    arrow.lineTo(11.5, 10.5);
    arrow.closeSubpath();
    Painter.setPen(QPen(Qt::white, 1));
    Painter.setBrush(Qt::black);
    Painter.drawPath(arrow);
}

void DrawSheet(QPainter& Painter)
{
    const QRectF sheet(8.5, 18.5, 10, 12);
    Painter.setPen(QPen(Qt::black, 1));
    Painter.setBrush(Qt::white);
    Painter.drawRect(sheet);
    for (int row = 0; row < 3; ++row) {
        const qreal y = sheet.top() + 3 + row * 3;
        Painter.drawLine(QPointF(sheet.left() + 2, y), QPointF(sheet.right() - 2, y));
    }
}

} // namespace

QCursor DragCursor()
{
    QPixmap picture(kSize, kSize);
    picture.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the cursor.
        QPainter painter(&picture);
        DrawSheet(painter);
        DrawArrow(painter);
    }
    // The hot spot is the top-left pixel, where the arrow's tip is.
    return QCursor(picture, 0, 0);
}
