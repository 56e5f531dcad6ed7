#pragma once

#include "LayoutCache.h"
#include "TextEditor.h"

#include <QBasicTimer>
#include <QColor>
#include <QTimer>
#include <optional>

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
class TextViewport final : public TextEditor::RowNavigator {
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

    TextPos HitTest(QPointF Point);
    QRect CaretRect();
    void Paint(QPainter& Painter, const QRect& Area, const PaintOptions& Options);

    void RestartBlink();
    void StopBlink();
    // Toggles the caret when Id is the blink timer's.
    bool Blink(int TimerId);

    // TextEditor::RowNavigator
    TextPos MoveRows(TextPos From, int Delta) override;
    int PageRows() const override;
    void ForgetColumn() override { stickyX_.reset(); }

private:
    std::size_t MaxTopLine();
    void UpdateScrollBars();
    void SetTop(std::size_t Line, int Row);
    void EnsureCaretVisible();
    void PaintLine(QPainter& Painter, std::size_t Line, LineLayout& Layout, QPointF Origin,
                   const PaintOptions& Options);

    QAbstractScrollArea& view_;
    const TextEditor& text_;
    LayoutCache& layouts_;

    std::size_t topLine_ = 0;
    int topRow_ = 0;
    bool settingTop_ = false;
    bool revealCaret_ = false;
    std::optional<qreal> stickyX_;
    QTimer refreshTimer_;
    QBasicTimer blinkTimer_;
    bool caretOn_ = true;
};
