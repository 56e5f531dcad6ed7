// Scrolling in lines, the caret on screen, and painting only what is visible.

#include "TextViewport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Often enough that a growing listing looks live, rarely enough that painting
// costs next to nothing against the appends.
constexpr int kRefreshIntervalMs = 16;

using RowPos = std::pair<std::size_t, int>;

} // namespace

TextViewport::TextViewport(QAbstractScrollArea& View, const TextEditor& Text, LayoutCache& Layouts)
    : view_(View), text_(Text), layouts_(Layouts)
{
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(kRefreshIntervalMs);
    refreshTimer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&refreshTimer_, &QTimer::timeout, &view_, [this] { RefreshNow(); });
}

int TextViewport::RowHeight() const
{
    return std::max(1, view_.fontMetrics().lineSpacing());
}

int TextViewport::VisibleRows() const
{
    return std::max(1, view_.viewport()->height() / RowHeight());
}

int TextViewport::PageRows() const
{
    return std::max(1, VisibleRows() - 1);
}

// The first line from which the rest of the text fills the view; the scroll bar
// ends there, so its range is exact in lines however long the text is, and only
// the last screenful is laid out to find it.
std::size_t TextViewport::MaxTopLine()
{
    const std::size_t lines = text_.LineCount();
    int room = VisibleRows();
    std::size_t first = lines;
    while (first > 0) {
        const int rows = layouts_.Of(first - 1).rows;
        if (rows > room) {
            break;
        }
        room -= rows;
        --first;
    }
    return std::min(first, lines - 1);
}

void TextViewport::ScheduleRefresh()
{
    if (!refreshTimer_.isActive()) {
        refreshTimer_.start();
    }
}

void TextViewport::RefreshNow()
{
    refreshTimer_.stop();
    UpdateScrollBars();
    if (revealCaret_) {
        revealCaret_ = false;
        EnsureCaretVisible();
    }
    view_.viewport()->update();
}

void TextViewport::ScrollToStart()
{
    topLine_ = 0;
    topRow_ = 0;
}

void TextViewport::ScrolledTo(int Value)
{
    if (!settingTop_) {
        topLine_ = static_cast<std::size_t>(Value);
        topRow_ = 0;
    }
}

void TextViewport::UpdateScrollBars()
{
    const std::size_t maxTop = MaxTopLine();
    if (topLine_ > maxTop) {
        topLine_ = maxTop;
        topRow_ = 0;
    }
    topRow_ = std::min(topRow_, layouts_.Of(topLine_).rows - 1);
    // Showing or hiding a bar resizes the viewport, which refreshes again
    // from inside here; the flag must survive that.
    const bool wasSettingTop = std::exchange(settingTop_, true);
    QScrollBar& vertical = *view_.verticalScrollBar();
    vertical.setRange(0, static_cast<int>(maxTop));
    vertical.setPageStep(VisibleRows());
    vertical.setSingleStep(1);
    vertical.setValue(static_cast<int>(topLine_));
    QScrollBar& horizontal = *view_.horizontalScrollBar();
    const bool wordWrap = layouts_.Settings().wordWrap;
    const qreal wrapWidth = std::max<qreal>(1, view_.viewport()->width() - 2 * kTextMargin);
    const qreal overhang = wordWrap ? 0 : std::ceil(layouts_.WidestLine() - wrapWidth);
    horizontal.setRange(0, static_cast<int>(std::max<qreal>(0, overhang)));
    horizontal.setPageStep(view_.viewport()->width());
    horizontal.setSingleStep(RowHeight());
    settingTop_ = wasSettingTop;
}

void TextViewport::SetTop(std::size_t Line, int Row)
{
    topLine_ = Line;
    topRow_ = Row;
    const bool wasSettingTop = std::exchange(settingTop_, true);
    view_.verticalScrollBar()->setValue(static_cast<int>(Line));
    settingTop_ = wasSettingTop;
    view_.viewport()->update();
}

// Walks up from the caret at most one screenful, so revealing a caret at the
// end of ten million lines lays out a screenful, not the text.
void TextViewport::EnsureCaretVisible()
{
    const TextPos caret = text_.Caret();
    const RowPos caretAt{caret.line, LayoutCache::RowOf(layouts_.Of(caret.line), caret.column)};
    const RowPos top{topLine_, topRow_};
    if (caretAt < top) {
        SetTop(caretAt.first, caretAt.second);
        return;
    }
    RowPos at = caretAt;
    for (int room = VisibleRows() - 1; room > 0 && at > top; --room) {
        if (at.second > 0) {
            --at.second;
        } else {
            --at.first;
            at.second = layouts_.Of(at.first).rows - 1;
        }
    }
    if (at > top) {
        SetTop(at.first, at.second);
    }
}

TextPos TextViewport::MoveRows(TextPos From, int Delta)
{
    std::size_t line = From.line;
    LineLayout* layout = &layouts_.Of(line);
    int row = LayoutCache::RowOf(*layout, From.column);
    if (!stickyX_) {
        stickyX_ = layout->layout.lineAt(row).cursorToX(layout->display.Utf16At(From.column));
    }
    for (; Delta < 0; ++Delta) {
        if (row > 0) {
            --row;
        } else if (line > 0) {
            layout = &layouts_.Of(--line);
            row = layout->rows - 1;
        } else {
            break;
        }
    }
    for (; Delta > 0; --Delta) {
        if (row + 1 < layout->rows) {
            ++row;
        } else if (line + 1 < text_.LineCount()) {
            layout = &layouts_.Of(++line);
            row = 0;
        } else {
            break;
        }
    }
    const int utf16 = layout->layout.lineAt(row).xToCursor(*stickyX_);
    return {line, layout->display.ColumnAt(utf16)};
}

TextPos TextViewport::HitTest(QPointF Point)
{
    const int rowHeight = RowHeight();
    const qreal x = Point.x() - kTextMargin + view_.horizontalScrollBar()->value();
    qreal y = -topRow_ * rowHeight;
    const std::size_t lines = text_.LineCount();
    for (std::size_t line = topLine_; line < lines; ++line) {
        LineLayout& layout = layouts_.Of(line);
        const qreal bottom = y + layout.rows * rowHeight;
        if (Point.y() < bottom || line + 1 == lines) {
            const int row =
                std::clamp(static_cast<int>((Point.y() - y) / rowHeight), 0, layout.rows - 1);
            return {line, layout.display.ColumnAt(layout.layout.lineAt(row).xToCursor(x))};
        }
        y = bottom;
    }
    return text_.End();
}

QRect TextViewport::CaretRect()
{
    const TextPos caret = text_.Caret();
    if (caret.line < topLine_ || caret.line >= text_.LineCount()) {
        return {};
    }
    const int rowHeight = RowHeight();
    const int height = view_.viewport()->height();
    int y = -topRow_ * rowHeight;
    for (std::size_t line = topLine_; line < caret.line; ++line) {
        if (y >= height) {
            return {};
        }
        y += layouts_.Of(line).rows * rowHeight;
    }
    LineLayout& layout = layouts_.Of(caret.line);
    const int row = LayoutCache::RowOf(layout, caret.column);
    const qreal x = layout.layout.lineAt(row).cursorToX(layout.display.Utf16At(caret.column));
    const int left = static_cast<int>(x) + kTextMargin - view_.horizontalScrollBar()->value();
    return QRect(left - 1, y + row * rowHeight, 3, rowHeight);
}

void TextViewport::Paint(QPainter& Painter, const QRect& Area, const PaintOptions& Options)
{
    Painter.fillRect(Area, Options.background);
    Painter.setPen(view_.palette().color(QPalette::Text));
    const int rowHeight = RowHeight();
    const int height = view_.viewport()->height();
    const qreal x = kTextMargin - view_.horizontalScrollBar()->value();
    qreal y = -topRow_ * rowHeight;
    for (std::size_t line = topLine_; line < text_.LineCount() && y < height; ++line) {
        LineLayout& layout = layouts_.Of(line);
        const qreal bottom = y + layout.rows * rowHeight;
        if (bottom > Area.top() && y < Area.bottom() + 1) {
            PaintLine(Painter, line, layout, QPointF(x, y), Options);
        }
        y = bottom;
    }
}

void TextViewport::PaintLine(QPainter& Painter, std::size_t Line, LineLayout& Layout,
                             QPointF Origin, const PaintOptions& Options)
{
    QList<QTextLayout::FormatRange> selections;
    bool lineBreakSelected = false;
    const QPalette& palette = view_.palette();
    // Active colours: the selection looks the same with or without the focus.
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const bool showSelection =
        text_.HasSelection() && (view_.hasFocus() || Options.selectionWithoutFocus);
    const TextPos from = text_.SelectionStart();
    const TextPos to = text_.SelectionEnd();
    if (showSelection && Line >= from.line && Line <= to.line) {
        const std::size_t startColumn = Line == from.line ? from.column : 0;
        const std::size_t endColumn = Line == to.line ? to.column : text_.LineLength(Line);
        const int start = Layout.display.Utf16At(startColumn);
        const int end = Layout.display.Utf16At(endColumn);
        if (end > start) {
            QTextLayout::FormatRange range;
            range.start = start;
            range.length = end - start;
            range.format.setBackground(highlight);
            range.format.setForeground(palette.color(QPalette::Active, QPalette::HighlightedText));
            selections.append(range);
        }
        lineBreakSelected = Line < to.line;
    }
    Layout.layout.draw(&Painter, Origin, selections);
    if (lineBreakSelected) {
        const QTextLine last = Layout.layout.lineAt(Layout.rows - 1);
        const qreal right = Origin.x() + last.naturalTextRect().right();
        Painter.fillRect(QRectF(right, Origin.y() + last.y(),
                                view_.fontMetrics().horizontalAdvance(' '), RowHeight()),
                         highlight);
    }
    const TextPos caret = text_.Caret();
    if (caretOn_ && view_.hasFocus() && Line == caret.line && Options.caretAllowed) {
        Layout.layout.drawCursor(&Painter, Origin, Layout.display.Utf16At(caret.column), 1);
    }
}

void TextViewport::RestartBlink()
{
    caretOn_ = true;
    const int interval = QApplication::cursorFlashTime() / 2;
    if (view_.hasFocus() && interval > 0) {
        blinkTimer_.start(interval, &view_);
    }
    view_.viewport()->update();
}

void TextViewport::StopBlink()
{
    blinkTimer_.stop();
    view_.viewport()->update();
}

bool TextViewport::Blink(int TimerId)
{
    if (TimerId != blinkTimer_.timerId()) {
        return false;
    }
    caretOn_ = !caretOn_;
    view_.viewport()->update(CaretRect());
    return true;
}
