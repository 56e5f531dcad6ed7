// How the view looks: properties turned into Qt settings, line layout,
// scrolling in lines, painting only what is visible.

#include "DragCursor.h"
#include "RichEditImpl.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <cmath>
#include <qdrawutil.h>
#include <utility>

namespace {

// The gap in pixels on each side of the text. WrapWidth takes it off twice, while HitTest,
// CaretRect and Paint each shift by it once; they have to agree, or clicks land beside the letters
// they point at.
constexpr int kTextMargin = 2;
constexpr int kSunkenBorder = 2;
// Enough layouts for several screens of a tall window; beyond that the cache
// starts afresh rather than keeping a layout per line of a huge listing.
constexpr std::size_t kLayoutCacheLimit = 1024;
// Stands for "nothing is stale". Being the largest index, it gives way to any real line number
// when AppendLine takes the smaller of the two.
constexpr std::size_t kNoLine = std::numeric_limits<std::size_t>::max();

using RowPos = std::pair<std::size_t, int>;

} // namespace

void TRichEdit::Impl::ApplyLook()
{
    // The frame's width covers the sunken border and the bevel band inside it,
    // so the scroll bars and the text area both sit within the band.
    q.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // With both bevels drawn the width is 2 + 2 = 4 pixels; with bkNone it is the 2 of the sunken
    // border alone.
    q.setLineWidth(kSunkenBorder + BevelWidth());
    const bool vertical = scrollBars == ssVertical || scrollBars == ssBoth;
    const bool horizontal = scrollBars == ssHorizontal || scrollBars == ssBoth;
    q.setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    q.setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    q.viewport()->setCursor(cursor == crDrag ? DragCursor() : QCursor(Qt::IBeamCursor));
    // A press that tears the view off must not take the focus either.
    q.setFocusPolicy(dragMode == dmAutomatic ? Qt::TabFocus : Qt::StrongFocus);
    // This also drops the cached layouts, which is how a changed font or word wrap setting reaches
    // lines that were already laid out.
    ApplyDirection();
    q.update();
}

// The reading order follows the property only where the user's language is
// written right to left; elsewhere the view stays left to right.
bool TRichEdit::Impl::RightToLeft() const
{
    return biDiMode == bdRightToLeft && q.locale().textDirection() == Qt::RightToLeft;
}

void TRichEdit::Impl::ApplyDirection()
{
    q.setLayoutDirection(RightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // Each cached layout carries its direction and alignment in its text option, so layouts made
    // under the old direction cannot be kept.
    ForgetLayouts();
    q.viewport()->update();
}

QColor TRichEdit::Impl::Background() const
{
    return q.palette().color(Graphics::PaletteRole(color));
}

// Gives 0, 1 or 2 pixels, one for each cut that is not bvNone. PaintBorder draws one stroke per
// such cut, so the two must change together.
int TRichEdit::Impl::BevelWidth() const
{
    if (bevelKind == bkNone) {
        return 0;
    }
    return (bevelInner != bvNone ? 1 : 0) + (bevelOuter != bvNone ? 1 : 0);
}

// The standard sunken border of a text control, then the bevel band inside it,
// around the text area and the scroll bars alike.
void TRichEdit::Impl::PaintBorder()
{
    QPainter painter(&q);
    const QPalette& palette = q.palette();
    const QRect outer = q.frameRect();
    qDrawWinPanel(&painter, outer, palette, true);
    QRect edge =
        outer.adjusted(kSunkenBorder, kSunkenBorder, -kSunkenBorder - 1, -kSunkenBorder - 1);
    // The outer cut comes first because the rectangle shrinks by a pixel after each stroke. A cut
    // of bvNone is skipped before the shrinking and so leaves no gap.
    for (const TBevelCut cut : {bevelOuter, bevelInner}) {
        if (cut == bvNone) {
            continue;
        }
        QColor topLeft = palette.color(QPalette::Mid);
        QColor bottomRight = topLeft;
        // A flat bevel keeps the one middle shade on all four sides. Otherwise a raised cut is
        // light at the top left and dark at the bottom right, and a lowered one the reverse.
        if (bevelKind != bkFlat) {
            topLeft = palette.color(cut == bvRaised ? QPalette::Light : QPalette::Dark);
            bottomRight = palette.color(cut == bvRaised ? QPalette::Dark : QPalette::Light);
        }
        painter.setPen(topLeft);
        painter.drawLine(edge.topLeft(), edge.topRight());
        painter.drawLine(edge.topLeft(), edge.bottomLeft());
        // Drawn second, so the two corners that both pairs of lines share take the bottom right
        // colour.
        painter.setPen(bottomRight);
        painter.drawLine(edge.bottomLeft(), edge.bottomRight());
        painter.drawLine(edge.topRight(), edge.bottomRight());
        edge.adjust(1, 1, -1, -1);
    }
}

// Every row has this one height, which lets the scrolling and hit testing code work by plain
// multiplication and division. It is at least 1 because VisibleRows and HitTest divide by it.
int TRichEdit::Impl::RowHeight() const
{
    return std::max(1, q.fontMetrics().lineSpacing());
}

// Counts whole rows only: a view of 105 pixels with rows of 20 has 5. A view lower than one row
// still counts as 1, so paging and revealing the caret keep working.
int TRichEdit::Impl::VisibleRows() const
{
    return std::max(1, q.viewport()->height() / RowHeight());
}

qreal TRichEdit::Impl::WrapWidth() const
{
    return std::max<qreal>(1, q.viewport()->width() - 2 * kTextMargin);
}

void TRichEdit::Impl::ForgetLayouts()
{
    // With the cache empty nothing can be stale, so the mark is reset along with it.
    layouts.clear();
    firstStaleLine = kNoLine;
}

void TRichEdit::Impl::DropStaleLayouts()
{
    if (firstStaleLine == kNoLine) {
        return;
    }
    std::erase_if(layouts, [this](const auto& entry) { return entry.first >= firstStaleLine; });
    firstStaleLine = kNoLine;
}

// Returns the cached layout of a line, or builds it on first use. The reference holds only until
// the next call, since that call may empty the cache; callers finish with one line before asking
// for another.
LineLayout& TRichEdit::Impl::LayoutOf(std::size_t Line)
{
    // Must come before the lookup, which could otherwise hand back a layout of the line's former
    // text.
    DropStaleLayouts();
    if (const auto found = layouts.find(Line); found != layouts.end()) {
        return *found->second;
    }
    if (layouts.size() >= kLayoutCacheLimit) {
        layouts.clear();
    }
    auto entry = std::make_unique<LineLayout>(store.Line(Line));
    QTextLayout& layout = entry->layout;
    layout.setText(entry->display.Text());
    layout.setFont(q.font());
    QTextOption option;
    // When wrapping, a word wider than the view is broken inside rather than cut off. Without
    // wrapping a row may run past the width it is given, and the horizontal scroll bar covers the
    // rest.
    option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    const bool rightToLeft = RightToLeft();
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // Without AlignAbsolute, Qt would mirror the alignment in right-to-left text, and AlignRight
    // would end up on the left.
    option.setAlignment((rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    layout.setTextOption(option);
    // Keeps the shaped text after endLayout, so that repaints and caret lookups need not shape it
    // again.
    layout.setCacheEnabled(true);

    const qreal width = WrapWidth();
    const int rowHeight = RowHeight();
    int rows = 0;
    layout.beginLayout();
    // createLine returns an invalid line once the text is used up. Rows are placed on a fixed grid
    // of rowHeight instead of by their own heights, because the rest of the view computes
    // positions from that grid.
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, rows * rowHeight));
        ++rows;
    }
    layout.endLayout();
    // Even a line without text takes up a row, so rows - 1 is never negative.
    entry->rows = std::max(1, rows);
    if (!wordWrap) {
        // This only grows as lines get laid out, so the horizontal range reflects the lines seen
        // so far; ClearText sets it back to 0.
        widestLine = std::max(widestLine, layout.maximumWidth());
    }
    laidOutWidth = q.viewport()->width();
    // Taken before the move, which leaves entry null.
    LineLayout& laidOut = *entry;
    layouts.emplace(Line, std::move(entry));
    return laidOut;
}

// Column counts bytes of the stored line, while Qt counts UTF-16 units, hence the conversion. A
// position that falls in no row is taken to be in the last one.
int TRichEdit::Impl::RowOf(LineLayout& Layout, std::size_t Column) const
{
    const QTextLine row = Layout.layout.lineForTextPosition(Layout.display.Utf16At(Column));
    return row.isValid() ? row.lineNumber() : Layout.rows - 1;
}

// The first line from which the rest of the text fills the view; the scroll bar
// ends there, so its range is exact in lines however long the text is, and only
// the last screenful is laid out to find it.
std::size_t TRichEdit::Impl::MaxTopLine()
{
    const std::size_t lines = store.LineCount();
    int room = VisibleRows();
    std::size_t first = lines;
    // Works upwards from the end. With room for 10 rows and last lines of 5, 4 and 3 rows, the 3
    // and the 4 fit and leave 3; the 5 does not, so the second last line is the answer.
    while (first > 0) {
        const int rows = LayoutOf(first - 1).rows;
        if (rows > room) {
            break;
        }
        room -= rows;
        --first;
    }
    // If the last line alone is taller than the view, the loop stops at once with first equal to
    // lines; the last line is then the top.
    return std::min(first, lines - 1);
}

void TRichEdit::Impl::ScheduleRefresh()
{
    // A timer already running is left alone rather than restarted. A burst of appended lines
    // shares one refresh, and a steady stream cannot keep putting it off.
    if (!refreshTimer.isActive()) {
        refreshTimer.start();
    }
}

void TRichEdit::Impl::RefreshNow()
{
    refreshTimer.stop();
    // The range has to grow before the caret is revealed, because a scroll bar clamps its value to
    // its range and would refuse a top line among the newly added text.
    UpdateScrollBars();
    if (revealCaret) {
        revealCaret = false;
        EnsureCaretVisible();
    }
    q.viewport()->update();
}

void TRichEdit::Impl::UpdateScrollBars()
{
    const std::size_t maxTop = MaxTopLine();
    if (topLine > maxTop) {
        topLine = maxTop;
        topRow = 0;
    }
    // A line that wrapped into 5 rows may take 2 after the view widens, so the row offset is
    // brought back within the line.
    topRow = std::min(topRow, LayoutOf(topLine).rows - 1);
    // Showing or hiding a bar resizes the viewport, which refreshes again
    // from inside here; the flag must survive that.
    const bool wasSettingTop = std::exchange(settingTop, true);
    QScrollBar& vertical = *q.verticalScrollBar();
    vertical.setRange(0, static_cast<int>(maxTop));
    vertical.setPageStep(VisibleRows());
    vertical.setSingleStep(1);
    vertical.setValue(static_cast<int>(topLine));
    QScrollBar& horizontal = *q.horizontalScrollBar();
    // A widest line of 500 pixels in a wrap width of 396 leaves 104 to scroll. Wrapped text has no
    // overhang.
    const qreal overhang = wordWrap ? 0 : std::ceil(widestLine - WrapWidth());
    horizontal.setRange(0, static_cast<int>(std::max<qreal>(0, overhang)));
    horizontal.setPageStep(q.viewport()->width());
    horizontal.setSingleStep(RowHeight());
    settingTop = wasSettingTop;
}

// The scroll bar counts lines, so a position inside a wrapped line lives in topRow alone, and
// moving by rows within one line leaves the bar where it is.
void TRichEdit::Impl::SetTop(std::size_t Line, int Row)
{
    topLine = Line;
    topRow = Row;
    const bool wasSettingTop = std::exchange(settingTop, true);
    q.verticalScrollBar()->setValue(static_cast<int>(Line));
    settingTop = wasSettingTop;
    q.viewport()->update();
}

// Walks up from the caret at most one screenful, so revealing a caret at the
// end of ten million lines lays out a screenful, not the text.
void TRichEdit::Impl::EnsureCaretVisible()
{
    // Pairs compare by line and then by row, so (5, 2) comes before (5, 3) and that before (6, 0),
    // which is reading order.
    const RowPos caretAt{caret.line, RowOf(LayoutOf(caret.line), caret.column)};
    const RowPos top{topLine, topRow};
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
            at.second = LayoutOf(at.first).rows - 1;
        }
    }
    if (at > top) {
        SetTop(at.first, at.second);
    }
}

TextPos TRichEdit::Impl::MoveRows(TextPos From, int Delta)
{
    std::size_t line = From.line;
    LineLayout* layout = &LayoutOf(line);
    int row = RowOf(*layout, From.column);
    // The x is remembered from the first vertical move only, so going down through a short line
    // and on to a longer one returns to the original column. Edits and sideways moves by key reset
    // it.
    if (!stickyX) {
        stickyX = layout->layout.lineAt(row).cursorToX(layout->display.Utf16At(From.column));
    }
    // Moves one row at a time, crossing into neighbouring lines, and stops at the first or last
    // row of the text if Delta asks for more.
    for (; Delta < 0; ++Delta) {
        if (row > 0) {
            --row;
        } else if (line > 0) {
            layout = &LayoutOf(--line);
            row = layout->rows - 1;
        } else {
            break;
        }
    }
    for (; Delta > 0; --Delta) {
        if (row + 1 < layout->rows) {
            ++row;
        } else if (line + 1 < store.LineCount()) {
            layout = &LayoutOf(++line);
            row = 0;
        } else {
            break;
        }
    }
    const int utf16 = layout->layout.lineAt(row).xToCursor(*stickyX);
    return {line, layout->display.ColumnAt(utf16)};
}

TextPos TRichEdit::Impl::HitTest(QPointF Point)
{
    const int rowHeight = RowHeight();
    // Undoes the margin and the horizontal scroll that Paint applies: a click at 52 with the bar
    // at 30 is 80 in the layout.
    const qreal x = Point.x() - kTextMargin + q.horizontalScrollBar()->value();
    // Negative when the top line is partly scrolled away: two hidden rows of 20 pixels start it at
    // -40.
    qreal y = -topRow * rowHeight;
    for (std::size_t line = topLine; line < store.LineCount(); ++line) {
        LineLayout& layout = LayoutOf(line);
        const qreal bottom = y + layout.rows * rowHeight;
        // The last line also takes every point below the text, and the clamp then picks its last
        // row; a point above the view gets row 0.
        if (Point.y() < bottom || line + 1 == store.LineCount()) {
            const int row =
                std::clamp(static_cast<int>((Point.y() - y) / rowHeight), 0, layout.rows - 1);
            return {line, layout.display.ColumnAt(layout.layout.lineAt(row).xToCursor(x))};
        }
        y = bottom;
    }
    return store.End();
}

QRect TRichEdit::Impl::CaretRect()
{
    if (caret.line < topLine || caret.line >= store.LineCount()) {
        return {};
    }
    const int rowHeight = RowHeight();
    const int height = q.viewport()->height();
    int y = -topRow * rowHeight;
    // Gives up once past the bottom edge, so a caret far below the view does not cause all the
    // lines in between to be laid out.
    for (std::size_t line = topLine; line < caret.line; ++line) {
        if (y >= height) {
            return {};
        }
        y += LayoutOf(line).rows * rowHeight;
    }
    LineLayout& layout = LayoutOf(caret.line);
    const int row = RowOf(layout, caret.column);
    const qreal x = layout.layout.lineAt(row).cursorToX(layout.display.Utf16At(caret.column));
    const int left = static_cast<int>(x) + kTextMargin - q.horizontalScrollBar()->value();
    // The caret is drawn one pixel wide; the rectangle adds a pixel on each side of it.
    return QRect(left - 1, y + row * rowHeight, 3, rowHeight);
}

void TRichEdit::Impl::Paint(QPainter& Painter, const QRect& Area)
{
    Painter.fillRect(Area, Background());
    Painter.setPen(q.palette().color(QPalette::Text));
    const int rowHeight = RowHeight();
    const int height = q.viewport()->height();
    const qreal x = kTextMargin - q.horizontalScrollBar()->value();
    qreal y = -topRow * rowHeight;
    for (std::size_t line = topLine; line < store.LineCount() && y < height; ++line) {
        LineLayout& layout = LayoutOf(line);
        const qreal bottom = y + layout.rows * rowHeight;
        // bottom() is the last pixel row inside the area, hence the + 1: an area from 40 to 59
        // skips a line that starts at 60. Lines above the area are still laid out, as their
        // heights decide where later ones go.
        if (bottom > Area.top() && y < Area.bottom() + 1) {
            PaintLine(Painter, line, layout, QPointF(x, y));
        }
        y = bottom;
    }
}

void TRichEdit::Impl::PaintLine(QPainter& Painter, std::size_t Line, LineLayout& Layout,
                                QPointF Origin)
{
    QList<QTextLayout::FormatRange> selections;
    bool lineBreakSelected = false;
    const QPalette& palette = q.palette();
    // Active colours: the selection looks the same with or without the focus.
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const bool showSelection = HasSelection() && (q.hasFocus() || !hideSelection);
    const TextPos from = SelectionStart();
    const TextPos to = SelectionEnd();
    if (showSelection && Line >= from.line && Line <= to.line) {
        const std::size_t startColumn = Line == from.line ? from.column : 0;
        const std::size_t endColumn = Line == to.line ? to.column : store.Line(Line).size();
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
        // Every selected line but the last has its line break selected too. It is shown below as a
        // block one space wide after the text, which makes selected blank lines visible.
        lineBreakSelected = Line < to.line;
    }
    Layout.layout.draw(&Painter, Origin, selections);
    if (lineBreakSelected) {
        const QTextLine last = Layout.layout.lineAt(Layout.rows - 1);
        const qreal right = Origin.x() + last.naturalTextRect().right();
        Painter.fillRect(QRectF(right, Origin.y() + last.y(),
                                q.fontMetrics().horizontalAdvance(' '), RowHeight()),
                         highlight);
    }
    if (caretOn && q.hasFocus() && Line == caret.line && !dragging) {
        Layout.layout.drawCursor(&Painter, Origin, Layout.display.Utf16At(caret.column), 1);
    }
}

void TRichEdit::Impl::RestartBlink()
{
    caretOn = true;
    // The flash time covers a full cycle of on and off, so 1000 ms toggles the caret every 500. If
    // it is not positive no timer is started here, and the caret is left on.
    const int interval = QApplication::cursorFlashTime() / 2;
    if (q.hasFocus() && interval > 0) {
        blinkTimer.start(interval, &q);
    }
    q.viewport()->update();
}
