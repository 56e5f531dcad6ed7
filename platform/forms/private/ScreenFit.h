#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

// Where a window goes so that the user can reach it: the screen it belongs to,
// and a position inside that screen's free area. Windows are moved, never
// resized.

// The index in Screens of the screen that holds the largest part of Frame, or,
// when none holds any of it, of the nearest one; -1 when there is no screen.
qsizetype ScreenIndexFor(const QRect& Frame, const QList<QRect>& Screens);

// The top-left corner that brings Frame inside Available with the least move:
// Frame's own where it fits. A frame larger than the area keeps its top-left
// corner, with the caption and the close box of a left-to-right frame, inside.
QPoint PositionInside(const QRect& Frame, const QRect& Available);
