// Tearing the view off its window: the drag with its outline, and the floating
// window that the view moves into.

#include "TearOff.h"

#include "RichEdit.h"

TearOff::TearOff(TRichEdit& View, std::function<QString()> FirstLine)
    : view_(View), firstLine_(std::move(FirstLine))
{
}

void TearOff::BeginDrag(QPointF ViewportPoint)
{
    pressOffset_ = view_.viewport()->mapTo(&view_, ViewportPoint.toPoint());
    if (frame_.isNull()) {
        frame_ = new TearOffFrame(&view_);
    }
    dragging_ = true;
    frame_->ShowAt(QRect(view_.mapToGlobal(QPoint(0, 0)), view_.size()));
    // Esc cancels only while the button is held, wherever the focus is.
    view_.grabKeyboard();
    // A modal window (an error box) that opens meanwhile takes the input, and
    // with it the drag: the view hears of it through its window.
    view_.window()->installEventFilter(&view_);
    view_.viewport()->update();
}

void TearOff::FollowDrag(QPoint Global)
{
    if (!frame_.isNull()) {
        frame_->ShowAt(QRect(Global - pressOffset_, view_.size()));
    }
}

void TearOff::FinishDrag(QPoint Global)
{
    const QRect area(Global - pressOffset_, view_.size());
    EndDrag();
    TearOffTo(area);
}

void TearOff::CancelDrag()
{
    EndDrag();
}

void TearOff::EndDrag()
{
    dragging_ = false;
    if (!frame_.isNull()) {
        frame_->hide();
    }
    view_.releaseKeyboard();
    view_.window()->removeEventFilter(&view_);
    view_.viewport()->update();
}

// The same widget moves, text and all; only its parent changes. Later drags
// move the floating window, which never gives the view back.
void TearOff::TearOffTo(const QRect& Area)
{
    if (!floating_.isNull()) {
        floating_->PlaceClientArea(Area);
        return;
    }
    QWidget* owner = view_.window();
    if (owner == &view_) {
        view_.move(Area.topLeft());
        return;
    }
    auto* window = new FloatingWindow(owner, &view_);
    floating_ = window;
    UpdateCaption();
    window->PlaceClientArea(Area);
    view_.show();
    window->show();
    // A window manager keeps an owned tool window above its owner; without
    // one, this does.
    window->raise();
    emit view_.TornOff();
}

void TearOff::UpdateCaption()
{
    if (!floating_.isNull()) {
        floating_->setWindowTitle(firstLine_());
    }
}
