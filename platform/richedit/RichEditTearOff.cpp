// Tearing the view off its window: the drag with its outline, and the floating
// window that the view moves into.

#include "RichEditImpl.h"

void TRichEdit::Impl::BeginDrag(QPointF ViewportPoint)
{
    pressOffset = q.viewport()->mapTo(&q, ViewportPoint.toPoint());
    if (frame.isNull()) {
        frame = new TearOffFrame(&q);
    }
    dragging = true;
    frame->ShowAt(QRect(q.mapToGlobal(QPoint(0, 0)), q.size()));
    // Esc cancels only while the button is held, wherever the focus is.
    q.grabKeyboard();
    // A modal window (an error box) that opens meanwhile takes the input, and
    // with it the drag: the view hears of it through its window.
    q.window()->installEventFilter(&q);
    q.viewport()->update();
}

void TRichEdit::Impl::FollowDrag(QPoint Global)
{
    if (!frame.isNull()) {
        frame->ShowAt(QRect(Global - pressOffset, q.size()));
    }
}

void TRichEdit::Impl::FinishDrag(QPoint Global)
{
    const QRect area(Global - pressOffset, q.size());
    EndDrag();
    TearOffTo(area);
}

void TRichEdit::Impl::CancelDrag()
{
    EndDrag();
}

void TRichEdit::Impl::EndDrag()
{
    dragging = false;
    if (!frame.isNull()) {
        frame->hide();
    }
    q.releaseKeyboard();
    q.window()->removeEventFilter(&q);
    q.viewport()->update();
}

// The same widget moves, text and all; only its parent changes. Later drags
// move the floating window, which never gives the view back.
void TRichEdit::Impl::TearOffTo(const QRect& Area)
{
    if (!floating.isNull()) {
        floating->PlaceClientArea(Area);
        return;
    }
    QWidget* owner = q.window();
    if (owner == &q) {
        q.move(Area.topLeft());
        return;
    }
    auto* window = new FloatingWindow(owner, &q);
    floating = window;
    UpdateCaption();
    window->PlaceClientArea(Area);
    q.show();
    window->show();
    // A window manager keeps an owned tool window above its owner; without
    // one, this does.
    window->raise();
    emit q.TornOff();
}

void TRichEdit::Impl::UpdateCaption()
{
    if (!floating.isNull()) {
        floating->setWindowTitle(DisplayText(store.Line(0)).Text());
    }
}
