#pragma once

// The inside of TRichEdit, shared by the files that implement it.

#include "DisplayText.h"
#include "FloatingWindow.h"
#include "LineStore.h"
#include "RichEdit.h"
#include "TearOffFrame.h"

#include <QBasicTimer>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The view's own line list: appending to it is appending to what is on screen.
class TRichEdit::Strings final : public TStrings {
public:
    explicit Strings(TRichEdit::Impl& View) : view_(View) {}

    void Clear() override;
    void Add(std::string_view Line) override;
    std::size_t Count() const override;
    void SaveToFile(const std::string& FileName) const override;

private:
    TRichEdit::Impl& view_;
};

// One line laid out for the current width and font.
struct LineLayout {
    explicit LineLayout(std::string_view Bytes) : display(Bytes) {}

    DisplayText display;
    QTextLayout layout;
    int rows = 1;
};

struct TRichEdit::Impl {
    explicit Impl(TRichEdit& View);

    TRichEdit& q;
    LineStore store;
    Strings strings{*this};

    int maxLength = 0;
    bool plainText = false, hideSelection = true, wordWrap = true;
    TScrollStyle scrollBars = ssNone;
    TBiDiMode biDiMode = bdLeftToRight;
    TBevelCut bevelInner = bvRaised, bevelOuter = bvLowered;
    TBevelKind bevelKind = bkNone;
    TDragKind dragKind = dkDrag;
    TDragMode dragMode = dmManual;
    TCursor cursor = crDefault;
    Graphics::TColor color = Graphics::clWindow;

    // --- text (RichEditText.cpp)
    std::uint64_t Capacity() const;
    void ClearText();
    void AppendLine(std::string_view Line);
    void ReplaceSelection(std::string_view Bytes);
    void EraseSelection();
    bool HasSelection() const { return caret != anchor; }
    TextPos SelectionStart() const { return std::min(caret, anchor); }
    TextPos SelectionEnd() const { return std::max(caret, anchor); }
    TextPos PreviousPos(TextPos At);
    TextPos NextPos(TextPos At);
    void MoveCaret(TextPos To, bool Extend);
    void CopySelection() const;
    void Paste();
    bool HandleKey(QKeyEvent* Event);
    bool HandleEditingKey(QKeyEvent* Event);
    bool HandleMovementKey(QKeyEvent* Event);
    void Edited();

    TextPos caret, anchor;
    std::optional<qreal> stickyX;

    // --- display (RichEditDisplay.cpp)
    void ApplyLook();
    void ApplyDirection();
    bool RightToLeft() const;
    QColor Background() const;
    int BevelWidth() const;
    void PaintBorder();
    int RowHeight() const;
    int VisibleRows() const;
    qreal WrapWidth() const;
    LineLayout& LayoutOf(std::size_t Line);
    int RowOf(LineLayout& Layout, std::size_t Column) const;
    void ForgetLayouts();
    void DropStaleLayouts();
    std::size_t MaxTopLine();
    void ScheduleRefresh();
    void RefreshNow();
    void UpdateScrollBars();
    void SetTop(std::size_t Line, int Row);
    void EnsureCaretVisible();
    TextPos MoveRows(TextPos From, int Delta);
    TextPos HitTest(QPointF Point);
    QRect CaretRect();
    void Paint(QPainter& Painter, const QRect& Area);
    void PaintLine(QPainter& Painter, std::size_t Line, LineLayout& Layout, QPointF Origin);
    void RestartBlink();

    std::unordered_map<std::size_t, std::unique_ptr<LineLayout>> layouts;
    std::size_t firstStaleLine = std::numeric_limits<std::size_t>::max();
    int laidOutWidth = -1;
    qreal widestLine = 0;
    std::size_t topLine = 0;
    int topRow = 0;
    bool settingTop = false;
    bool revealCaret = false;
    QTimer refreshTimer;
    QBasicTimer blinkTimer;
    bool caretOn = true;
    bool selectingWithMouse = false;

    // --- tear-off (RichEditTearOff.cpp)
    void BeginDrag(QPointF ViewportPoint);
    void FollowDrag(QPoint Global);
    void FinishDrag(QPoint Global);
    void CancelDrag();
    void EndDrag();
    void TearOffTo(const QRect& Area);
    void UpdateCaption();

    bool dragging = false;
    QPoint pressOffset;
    QPointer<TearOffFrame> frame;
    QPointer<FloatingWindow> floating;
};
