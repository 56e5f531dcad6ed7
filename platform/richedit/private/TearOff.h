#pragma once

#include "FloatingWindow.h"
#include "TearOffFrame.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>

class TRichEdit;

// Tearing the view off its window: the drag with its outline, and the floating
// window that the view moves into, captioned with the view's first line.
class TearOff {
public:
    TearOff(TRichEdit& View, std::function<QString()> FirstLine);

    bool Dragging() const { return dragging_; }
    bool IsFloating() const { return !floating_.isNull(); }

    void BeginDrag(QPointF ViewportPoint);
    void FollowDrag(QPoint Global);
    void FinishDrag(QPoint Global);
    void CancelDrag();
    // The first line changed as a whole (the text was replaced).
    void UpdateCaption();

private:
    void EndDrag();
    void TearOffTo(const QRect& Area);

    TRichEdit& view_;
    std::function<QString()> firstLine_;
    bool dragging_ = false;
    QPoint pressOffset_;
    QPointer<TearOffFrame> frame_;
    QPointer<FloatingWindow> floating_;
};
