#pragma once

#include "LayoutCache.h"
#include "TextInput.h"

#include <QBasicTimer>
#include <QColor>
#include <QTimer>
#include <functional>
#include <optional>
#include <utility>

class QPainter;
class QAbstractScrollArea;

// How the view wants its text painted this time.
struct PaintOptions {
    QColor background;
    // Whether a selection shows even while the view has no focus.
    bool selectionWithoutFocus = false;
    // A drag in progress hides the caret.
    bool caretAllowed = true;
};

// What of the text is on screen: the first visible row, the scroll bars, the
// blinking caret, hit-testing and painting. It reads the text and its layouts
// and never changes the text.
class TextViewport final : public TextInput::RowNavigator {
public:
    TextViewport(QAbstractScrollArea& View, const TextEditor& Text, LayoutCache& Layouts);

    int RowHeight() const;
    int VisibleRows() const;

    // A growing text is shown at the next refresh tick, not per line.
    void ScheduleRefresh();
    void RefreshNow();
    // The caret is scrolled into view at the next refresh.
    void RevealCaret() { revealCaret_ = true; }
    void ScrollToStart();
    // The vertical scroll bar moved (the user dragged it).
    void ScrolledTo(int Value);

    // Called after every refresh, once the screen shows the text as it is.
    void SetAfterRefresh(std::function<void()> Hook) { afterRefresh_ = std::move(Hook); }

    TextPos HitTest(QPointF Point);
    // The caret's rectangle at At, in viewport coordinates; empty when off screen.
    QRect RectOf(TextPos At);
    QRect CaretRect() { return RectOf(text_.Caret()); }
    // Scrolls the least that brings At on screen.
    void ScrollTo(TextPos At);
    void Paint(QPainter& Painter, const QRect& Area, const PaintOptions& Options);

    void RestartBlink();
    void StopBlink();
    // Toggles the caret when Id is the blink timer's.
    bool Blink(int TimerId);

    // TextInput::RowNavigator
    TextPos MoveRows(TextPos From, int Delta) override;
    int PageRows() const override;
    void ForgetColumn() override { stickyX_.reset(); }

private:
    LineNumber MaxTopLine();
    void UpdateScrollBars();
    void SetTop(LineNumber Line, int Row);
    // Paints Rows (first, end) of Line.
    void PaintLine(QPainter& Painter, LineNumber Line, LineLayout& Layout, QPointF Origin,
                   std::pair<int, int> Rows, const PaintOptions& Options);

    QAbstractScrollArea& view_;
    const TextEditor& text_;
    LayoutCache& layouts_;

    LineNumber topLine_;
    int topRow_ = 0;
    bool settingTop_ = false;
    bool revealCaret_ = false;
    std::optional<qreal> stickyX_;
    QTimer refreshTimer_;
    QBasicTimer blinkTimer_;
    bool caretOn_ = true;
    std::function<void()> afterRefresh_;
};
