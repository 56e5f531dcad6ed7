/*
 * Picks a screen for a window frame and finds the position that brings the frame into a free area.
 * ScreenIndexFor compares overlaps first and measures distances only when no screen shares any
 * area with the frame. PositionInside then treats x and y separately through Clamp and leaves the
 * size alone.
 */
#include "ScreenFit.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

std::int64_t Area(const QRect& Rect)
{
    return Rect.isEmpty() ? 0 : std::int64_t{Rect.width()} * Rect.height();
}

// Squared gap between two rectangles; 0 when they touch or overlap.
std::int64_t SquaredGap(const QRect& A, const QRect& B)
{
    const auto gap = [](int lowA, int highA, int lowB, int highB) -> std::int64_t {
        return std::max({std::int64_t{lowB} - highA, std::int64_t{lowA} - highB, std::int64_t{0}});
    };
    const std::int64_t dx = gap(A.left(), A.right(), B.left(), B.right());
    const std::int64_t dy = gap(A.top(), A.bottom(), B.top(), B.bottom());
    return dx * dx + dy * dy;
}

// The coordinate that brings [Low, Low + Length) inside [AreaLow, AreaLow +
// AreaLength), favouring the low edge when it cannot fit.
int Clamp(int Low, int Length, int AreaLow, int AreaLength)
{
    // The outer max comes last, so the low edge wins. In an area from 0 to 1920, a length of 300
    // at 1800 moves to 1620; a length of 2500 gives -580, which is raised to 0.
    return std::max(std::min(Low, AreaLow + AreaLength - Length), AreaLow);
}

} // namespace

qsizetype ScreenIndexFor(const QRect& Frame, const QList<QRect>& Screens)
{
    qsizetype best = -1;
    std::int64_t bestArea = 0;
    for (qsizetype i = 0; i < Screens.size(); ++i) {
        const std::int64_t area = Area(Frame.intersected(Screens[i]));
        // Strictly greater, so an empty overlap never counts and the earlier screen wins a tie.
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    if (best >= 0) {
        return best;
    }
    std::int64_t bestGap = std::numeric_limits<std::int64_t>::max();
    for (qsizetype i = 0; i < Screens.size(); ++i) {
        const std::int64_t gap = SquaredGap(Frame, Screens[i]);
        if (gap < bestGap) {
            best = i;
            bestGap = gap;
        }
    }
    return best;
}

QPoint PositionInside(const QRect& Frame, const QRect& Available)
{
    return {Clamp(Frame.x(), Frame.width(), Available.x(), Available.width()),
            Clamp(Frame.y(), Frame.height(), Available.y(), Available.height())};
}
