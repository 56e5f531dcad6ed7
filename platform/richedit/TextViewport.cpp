// Scrolling in lines, the caret on screen, and painting only what is visible.

#include "TextViewport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Often enough that a growing listing looks live, rarely enough that painting
// costs next to nothing against the appends.
constexpr int kRefreshIntervalMs = 16;

using RowPos = std::pair<LineNumber, int>;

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
    // At least 1, because other methods divide by it.
    return std::max(1, view_.fontMetrics().lineSpacing());
}

int TextViewport::VisibleRows() const
{
    // Counts whole rows: a height of 100 with rows of 18 gives 5. A view lower than one row still
    // counts as one.
    return std::max(1, view_.viewport()->height() / RowHeight());
}

int TextViewport::PageRows() const
{
    // One row of the old page stays in sight: 10 visible rows page by 9.
    return std::max(1, VisibleRows() - 1);
}

// The first line from which the rest of the text fills the view; the scroll bar
// ends there, so its range is exact in lines however long the text is, and only
// the last screenful is laid out to find it.
LineNumber TextViewport::MaxTopLine()
{
    const LineNumber last = text_.LastLine();
    int room = VisibleRows();
    // Starts one past the last line and steps back while whole lines fit. With room for 10 rows
    // and lines of 4, 3 and 5 rows counted from the end, the room falls to 6, then 3; the 5 do not
    // fit, so the second line from the end is the answer.
    LineNumber first = last + 1;
    while (first > LineNumber{0}) {
        const int rows = layouts_.Of(first - 1).Rows();
        if (rows > room) {
            break;
        }
        room -= rows;
        --first;
    }
    // A last line taller than the view stops the loop at once, with first still past the end; this
    // brings it back to that line.
    return std::min(first, last);
}

void TextViewport::ScheduleRefresh()
{
    // A running timer is not restarted, or a steady flow of appended lines would put the refresh
    // off again and again.
    if (!refreshTimer_.isActive()) {
        refreshTimer_.start();
    }
}

void TextViewport::RefreshNow()
{
    refreshTimer_.stop();
    // Must precede ScrollTo: until the range covers newly added lines, the bar would cut the value
    // set for the caret's line down to its old maximum.
    UpdateScrollBars();
    if (revealCaret_) {
        revealCaret_ = false;
        ScrollTo(text_.Caret());
    }
    view_.viewport()->update();
    if (afterRefresh_) {
        afterRefresh_();
    }
}

void TextViewport::ScrollToStart()
{
    // Sets the fields alone; the scroll bar follows in the next UpdateScrollBars.
    topLine_ = LineNumber{0};
    topRow_ = 0;
}

void TextViewport::ScrolledTo(int Value)
{
    // The bar counts lines, so moving it lands on a line's first row. Changes made from this class
    // are skipped, since they would reset a topRow_ that was just chosen.
    if (!settingTop_) {
        topLine_ = LineNumber{static_cast<std::size_t>(Value)};
        topRow_ = 0;
    }
}

void TextViewport::UpdateScrollBars()
{
    const LineNumber maxTop = MaxTopLine();
    if (topLine_ > maxTop) {
        topLine_ = maxTop;
        topRow_ = 0;
    }
    // A new width can wrap the top line into fewer rows than were scrolled past.
    topRow_ = std::min(topRow_, layouts_.Of(topLine_).Rows() - 1);
    // Showing or hiding a bar resizes the viewport, which refreshes again
    // from inside here; the flag must survive that.
    const bool wasSettingTop = std::exchange(settingTop_, true);
    QScrollBar& vertical = *view_.verticalScrollBar();
    // The range goes before the value, which would otherwise be clamped to the old range. Setting
    // the range can itself move the value and so reach ScrolledTo, hence the flag.
    vertical.setRange(0, static_cast<int>(maxTop.Get()));
    vertical.setPageStep(VisibleRows());
    vertical.setSingleStep(1);
    vertical.setValue(static_cast<int>(topLine_.Get()));
    QScrollBar& horizontal = *view_.horizontalScrollBar();
    const bool wordWrap = layouts_.Settings().wordWrap;
    const qreal wrapWidth = std::max<qreal>(1, view_.viewport()->width() - 2 * kTextMargin);
    // Wrapped text never scrolls sideways. Otherwise the bar covers what sticks out: a widest line
    // of 900 in a width of 600 gives a range of 0 to 300.
    const qreal overhang = wordWrap ? 0 : std::ceil(layouts_.WidestLine() - wrapWidth);
    horizontal.setRange(0, static_cast<int>(std::max<qreal>(0, overhang)));
    horizontal.setPageStep(view_.viewport()->width());
    horizontal.setSingleStep(RowHeight());
    settingTop_ = wasSettingTop;
}

void TextViewport::SetTop(LineNumber Line, int Row)
{
    topLine_ = Line;
    topRow_ = Row;
    const bool wasSettingTop = std::exchange(settingTop_, true);
    view_.verticalScrollBar()->setValue(static_cast<int>(Line.Get()));
    settingTop_ = wasSettingTop;
    // Needed even when the bar's value stays the same, as it does when just the row within the
    // line changes.
    view_.viewport()->update();
}

// Walks up from the place at most one screenful, so revealing a caret at the
// end of ten million lines lays out a screenful, not the text.
void TextViewport::ScrollTo(TextPos At)
{
    const RowPos caretAt{At.line, layouts_.Of(At.line).RowOf(At.column)};
    const RowPos top{topLine_, topRow_};
    // Pairs compare by line first, then by row. A caret above the top becomes the new top row.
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
            at.second = layouts_.Of(at.first).Rows() - 1;
        }
    }
    if (at > top) {
        SetTop(at.first, at.second);
    }
}

TextPos TextViewport::MoveRows(TextPos From, int Delta)
{
    LineNumber line = From.line;
    LineLayout* layout = &layouts_.Of(line);
    int row = layout->RowOf(From.column);
    // The first of a run of row moves records the x; later ones reuse it until ForgetColumn, so
    // the caret returns to its column after a shorter row.
    if (!stickyX_) {
        stickyX_ = layout->XOf(row, From.column);
    }
    for (; Delta < 0; ++Delta) {
        if (row > 0) {
            --row;
        } else if (line > LineNumber{0}) {
            layout = &layouts_.Of(--line);
            row = layout->Rows() - 1;
        } else {
            break;
        }
    }
    for (; Delta > 0; --Delta) {
        if (row + 1 < layout->Rows()) {
            ++row;
        } else if (line < text_.LastLine()) {
            layout = &layouts_.Of(++line);
            row = 0;
        } else {
            break;
        }
    }
    // Where the text ends before Delta is used up, the move stops on the outermost row, still at
    // the remembered x.
    return {line, layout->ColumnAt(row, *stickyX_)};
}

TextPos TextViewport::HitTest(QPointF Point)
{
    const int rowHeight = RowHeight();
    const qreal x = Point.x() - kTextMargin + view_.horizontalScrollBar()->value();
    // The top line starts above the viewport by its hidden rows: topRow_ 2 with rows of 18 gives
    // -36.
    qreal y = -topRow_ * rowHeight;
    const LineNumber last = text_.LastLine();
    for (LineNumber line = topLine_; line <= last; ++line) {
        LineLayout& layout = layouts_.Of(line);
        const int rows = layout.Rows();
        const qreal bottom = y + rows * rowHeight;
        // The last line also takes the points below the text, and the clamp then picks its last
        // row; a point above the viewport's edge is held at row 0 or later in the same way.
        if (Point.y() < bottom || line == last) {
            const int row = std::clamp(static_cast<int>((Point.y() - y) / rowHeight), 0, rows - 1);
            return {line, layout.ColumnAt(row, x)};
        }
        y = bottom;
    }
    return text_.End();
}

QRect TextViewport::RectOf(TextPos At)
{
    // An empty rectangle stands for a place above the top line or past the text, and below for one
    // whose line starts under the viewport.
    if (At.line < topLine_ || At.line > text_.LastLine()) {
        return {};
    }
    const int rowHeight = RowHeight();
    const int height = view_.viewport()->height();
    int y = -topRow_ * rowHeight;
    for (LineNumber line = topLine_; line < At.line; ++line) {
        if (y >= height) {
            return {};
        }
        y += layouts_.Of(line).Rows() * rowHeight;
    }
    LineLayout& layout = layouts_.Of(At.line);
    const int row = layout.RowOf(At.column);
    const qreal x = layout.XOf(row, At.column);
    const int left = static_cast<int>(x) + kTextMargin - view_.horizontalScrollBar()->value();
    // One pixel to either side of the caret's x: 40 covers 39 to 41.
    return QRect(left - 1, y + row * rowHeight, 3, rowHeight);
}

void TextViewport::Paint(QPainter& Painter, const QRect& Area, const PaintOptions& Options)
{
    Painter.fillRect(Area, Options.background);
    Painter.setPen(view_.palette().color(QPalette::Text));
    const int rowHeight = RowHeight();
    const int height = view_.viewport()->height();
    const qreal x = kTextMargin - view_.horizontalScrollBar()->value();
    int y = -topRow_ * rowHeight;
    for (LineNumber line = topLine_; line <= text_.LastLine() && y < height; ++line) {
        LineLayout& layout = layouts_.Of(line);
        const int rows = layout.Rows();
        const int bottom = y + rows * rowHeight;
        // Only the rows inside the painted area are drawn, so a line of
        // thousands of rows lays out only what is on screen.
        const int firstRow = std::max(0, (Area.top() - y) / rowHeight);
        // Rounds up, so that a partly covered row is drawn too: with y 0, rows of 18 and a bottom
        // of 40, 58 / 18 gives 3, which means rows 0 to 2. Lines outside the area end up with no
        // rows and are skipped.
        const int endRow = std::min(rows, (Area.bottom() + 1 - y + rowHeight - 1) / rowHeight);
        if (firstRow < endRow) {
            PaintLine(Painter, line, layout, QPointF(x, y), {firstRow, endRow}, Options);
        }
        y = bottom;
    }
}

void TextViewport::PaintLine(QPainter& Painter, LineNumber Line, LineLayout& Layout,
                             QPointF Origin, std::pair<int, int> Rows, const PaintOptions& Options)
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
    const DisplayText& display = Layout.Display();
    if (showSelection && Line >= from.line && Line <= to.line) {
        const ByteColumn startColumn = Line == from.line ? from.column : ByteColumn{0};
        const ByteColumn endColumn = Line == to.line ? to.column : text_.LineEnd(Line);
        // Selection columns count UTF-8 bytes, while the layout's formats count UTF-16 units: é is
        // two bytes but one unit.
        const Utf16Pos start = display.Utf16At(startColumn);
        const Utf16Pos end = display.Utf16At(endColumn);
        if (end > start) {
            QTextLayout::FormatRange range;
            range.start = start.Get();
            range.length = end - start;
            range.format.setBackground(highlight);
            range.format.setForeground(palette.color(QPalette::Active, QPalette::HighlightedText));
            selections.append(range);
        }
        // The selection holds the break of each line it covers except its last.
        lineBreakSelected = Line < to.line;
    }
    Layout.Draw(Painter, Origin, Rows.first, Rows.second, selections);
    const int lastRow = Layout.Rows() - 1;
    // A space-wide block after the last row shows the selected break, so that an empty line inside
    // a selection is visible as well.
    if (lineBreakSelected && lastRow < Rows.second) {
        const qreal right = Origin.x() + Layout.RowRight(lastRow);
        Painter.fillRect(QRectF(right, Origin.y() + lastRow * RowHeight(),
                                view_.fontMetrics().horizontalAdvance(' '), RowHeight()),
                         highlight);
    }
    const TextPos caret = text_.Caret();
    if (caretOn_ && view_.hasFocus() && Line == caret.line && Options.caretAllowed) {
        const int caretRow = Layout.RowOf(caret.column);
        if (caretRow >= Rows.first && caretRow < Rows.second) {
            Layout.DrawCursor(Painter, Origin, caret.column);
        }
    }
}

void TextViewport::RestartBlink()
{
    // The caret shows at once, so it does not vanish just after it moved or the user typed.
    caretOn_ = true;
    // The flash time spans one on and one off phase: 1000 ms toggles every 500. At zero or below,
    // no timer is started here.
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
    // False tells the caller that the timer event belongs to something else.
    if (TimerId != blinkTimer_.timerId()) {
        return false;
    }
    caretOn_ = !caretOn_;
    view_.viewport()->update(CaretRect());
    return true;
}
