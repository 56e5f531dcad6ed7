/*
 * Draws the outline of a dragged rectangle as a click-through window that takes no focus: ShowAt
 * moves and sizes it, each resize cuts its middle out again, and painting fills the border that is
 * left.
 */
#include "TearOffFrame.h"

#include <QPainter>
#include <QRegion>

namespace {

constexpr int kBorder = 3;

} // namespace

TearOffFrame::TearOffFrame(QWidget* Owner)
    : QWidget(Owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                         Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

void TearOffFrame::ShowAt(const QRect& Area)
{
    setGeometry(Area);
    if (!isVisible()) {
        show();
    }
}

void TearOffFrame::resizeEvent(QResizeEvent* /*Event*/)
{
    const QRegion outer(rect());
    // A 100 by 50 window keeps a border around a 94 by 44 hole.
    setMask(outer.subtracted(QRegion(rect().adjusted(kBorder, kBorder, -kBorder, -kBorder))));
}

void TearOffFrame::paintEvent(QPaintEvent* /*Event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(rect(), QBrush(palette().color(QPalette::WindowText), Qt::Dense4Pattern));
}
