// One line's screen rows: laid out whole when it is of ordinary length, in
// blocks of rows found as they are needed when it is very long.

#include "LineLayout.h"

#include <QPainter>
#include <QTextLine>
#include <algorithm>
#include <climits>

namespace {

// Characters beyond which a wrapped line is laid out in blocks.
constexpr qsizetype kLongLine = 8192;
// Characters measured at once when the rows of a long line are looked for.
constexpr int kWindow = 4096;
// Row layouts a long line keeps: a few screens' worth.
constexpr std::size_t kLiveBlocks = 256;

// A path wraps best after one of its separators, so that no piece of it looks
// like an entry of its own; but a row that would stay less than half full
// ("c:\" before a long name) is filled instead, breaking the name anywhere.
// Given a row that the width fills from Start up to End, of a line of Size
// characters, and the last separator in that row (-1 for none): where the row
// ends. The line's last row is never cut short.
int WrappedRowEnd(int Start, int End, int Size, int LastSeparator)
{
    if (End >= Size || LastSeparator < Start) {
        return End;
    }
    return (LastSeparator + 1 - Start) * 2 >= End - Start ? LastSeparator + 1 : End;
}

// A whole layout's row ended where the rule above says.
void BreakAfterSeparator(QTextLine& Row, const QString& Text, qreal Width)
{
    const int start = Row.textStart();
    const int end = start + Row.textLength();
    const auto size = static_cast<int>(Text.size());
    if (end >= size) {
        return;
    }
    const auto separator = static_cast<int>(Text.lastIndexOf(QLatin1Char('\\'), end - 1));
    const int rowEnd = WrappedRowEnd(start, end, size, separator);
    if (rowEnd == end) {
        return;
    }
    const int columns = rowEnd - start;
    Row.setNumColumns(columns, Width);
    // Columns count glyphs; where a character is not one glyph, fill the row.
    if (Row.textLength() != columns) {
        Row.setLineWidth(Width);
    }
}

} // namespace

LineLayout::LineLayout(std::string_view Bytes, const LayoutSettings& Settings)
    : display_(Bytes), settings_(Settings)
{
    if (Long()) {
        metrics_.emplace(settings_.font);
        for (char16_t code = 0; code < asciiAdvance_.size(); ++code) {
            asciiAdvance_[code] = metrics_->horizontalAdvance(QChar(code));
        }
        return;
    }
    Block whole;
    whole.end = Utf16Pos{static_cast<int>(display_.Text().size())};
    whole.layout = std::make_unique<QTextLayout>(display_.Text(), settings_.font);
    whole.layout->setTextOption(Option());
    whole.layout->setCacheEnabled(true);
    whole.rows = std::max(1, LayOutRows(*whole.layout));
    if (!settings_.wordWrap) {
        naturalWidth_ = whole.layout->maximumWidth();
    }
    blocks_.push_back(std::move(whole));
    indexedAll_ = true;
}

LineLayout::~LineLayout() = default;

bool LineLayout::Long() const
{
    return settings_.wordWrap && display_.Text().size() > kLongLine;
}

QTextOption LineLayout::Option() const
{
    QTextOption option;
    option.setWrapMode(settings_.wordWrap ? QTextOption::WrapAnywhere : QTextOption::NoWrap);
    const bool rightToLeft = settings_.rightToLeft;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment((rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    return option;
}

int LineLayout::LayOutRows(QTextLayout& Layout) const
{
    const QString& text = Layout.text();
    const qreal width = std::max<qreal>(1, settings_.width - 2 * kTextMargin);
    int rows = 0;
    Layout.beginLayout();
    for (QTextLine row = Layout.createLine(); row.isValid(); row = Layout.createLine()) {
        row.setLineWidth(width);
        if (settings_.wordWrap) {
            BreakAfterSeparator(row, text, width);
        }
        row.setPosition(QPointF(0, rows * settings_.rowHeight));
        ++rows;
    }
    Layout.endLayout();
    return rows;
}

qreal LineLayout::Advance(const QString& Text, int At, int Length)
{
    const char16_t code = Text[At].unicode();
    if (Length == 1) {
        return code < asciiAdvance_.size() ? asciiAdvance_[code]
                                           : metrics_->horizontalAdvance(Text[At]);
    }
    return metrics_->horizontalAdvance(Text.mid(At, Length));
}

// The same rule as a whole layout's rows, with the widths added up here.
void LineLayout::IndexNextRows()
{
    const QString& text = display_.Text();
    const auto size = static_cast<int>(text.size());
    const qreal width = std::max<qreal>(1, settings_.width - 2 * kTextMargin);
    int start = blocks_.empty() ? 0 : blocks_.back().end.Get();
    const int stop = std::min(size, start + kWindow);
    while (start < stop) {
        qreal x = 0;
        int at = start;
        int separator = -1;
        while (at < size) {
            const int length = text[at].isHighSurrogate() && at + 1 < size ? 2 : 1;
            const qreal advance = Advance(text, at, length);
            if (x + advance > width && at > start) {
                break;
            }
            x += advance;
            if (text[at] == QLatin1Char('\\')) {
                separator = at;
            }
            at += length;
        }
        const int end = WrappedRowEnd(start, at, size, separator);
        Block row;
        row.firstRow = blocks_.empty() ? 0 : blocks_.back().firstRow + 1;
        row.rows = 1;
        row.start = Utf16Pos{start};
        row.end = Utf16Pos{end};
        blocks_.push_back(std::move(row));
        start = end;
    }
    indexedAll_ = start >= size;
}

int LineLayout::Rows()
{
    while (!indexedAll_) {
        IndexNextRows();
    }
    return blocks_.back().firstRow + blocks_.back().rows;
}

LineLayout::Block& LineLayout::BlockOfRow(int Row)
{
    while (!indexedAll_ &&
           (blocks_.empty() || blocks_.back().firstRow + blocks_.back().rows <= Row)) {
        IndexNextRows();
    }
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), Row,
                         [](int Wanted, const Block& Part) { return Wanted < Part.firstRow; });
    return after == blocks_.begin() ? blocks_.front() : *std::prev(after);
}

LineLayout::Block& LineLayout::BlockOfPosition(Utf16Pos At)
{
    while (!indexedAll_ && (blocks_.empty() || blocks_.back().end <= At)) {
        IndexNextRows();
    }
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), At,
                         [](Utf16Pos Wanted, const Block& Part) { return Wanted < Part.start; });
    return after == blocks_.begin() ? blocks_.front() : *std::prev(after);
}

QTextLayout& LineLayout::LayoutOf(Block& Part)
{
    if (Part.layout) {
        return *Part.layout;
    }
    Part.layout = std::make_unique<QTextLayout>(
        display_.Text().mid(Part.start.Get(), Part.end - Part.start), settings_.font);
    QTextOption option = Option();
    option.setWrapMode(QTextOption::NoWrap);
    Part.layout->setTextOption(option);
    Part.layout->setCacheEnabled(true);
    Part.layout->beginLayout();
    QTextLine row = Part.layout->createLine();
    row.setLineWidth(std::max<qreal>(1, settings_.width - 2 * kTextMargin));
    row.setPosition(QPointF(0, 0));
    Part.layout->endLayout();
    const auto index = static_cast<std::size_t>(&Part - blocks_.data());
    laidOut_.push_back(index);
    if (laidOut_.size() > kLiveBlocks) {
        blocks_[laidOut_.front()].layout.reset();
        laidOut_.erase(laidOut_.begin());
    }
    return *Part.layout;
}

int LineLayout::RowOf(ByteColumn Column)
{
    const Utf16Pos utf16 = display_.Utf16At(Column);
    Block& part = BlockOfPosition(utf16);
    const QTextLine row = LayoutOf(part).lineForTextPosition(utf16 - part.start);
    return part.firstRow + (row.isValid() ? row.lineNumber() : part.rows - 1);
}

qreal LineLayout::XOf(int Row, ByteColumn Column)
{
    Block& part = BlockOfRow(Row);
    const QTextLine row = LayoutOf(part).lineAt(Row - part.firstRow);
    return row.cursorToX(display_.Utf16At(Column) - part.start);
}

ByteColumn LineLayout::ColumnAt(int Row, qreal X)
{
    Block& part = BlockOfRow(Row);
    const QTextLine row = LayoutOf(part).lineAt(Row - part.firstRow);
    return display_.ColumnAt(part.start + row.xToCursor(X));
}

qreal LineLayout::RowRight(int Row)
{
    Block& part = BlockOfRow(Row);
    return LayoutOf(part).lineAt(Row - part.firstRow).naturalTextRect().right();
}

void LineLayout::Draw(QPainter& Painter, QPointF Origin, int FirstRow, int EndRow,
                      const QList<QTextLayout::FormatRange>& Selections)
{
    for (int row = std::max(0, FirstRow); row < EndRow;) {
        Block& part = BlockOfRow(row);
        QList<QTextLayout::FormatRange> local;
        for (QTextLayout::FormatRange range : Selections) {
            const int from = std::max(range.start, part.start.Get());
            const int to = std::min(range.start + range.length, part.end.Get());
            if (to > from) {
                range.start = from - part.start.Get();
                range.length = to - from;
                local.append(range);
            }
        }
        const QPointF at = Origin + QPointF(0, part.firstRow * settings_.rowHeight);
        LayoutOf(part).draw(&Painter, at, local);
        const int next = part.firstRow + part.rows;
        if (next <= row || (indexedAll_ && &part == &blocks_.back())) {
            break;
        }
        row = next;
    }
}

void LineLayout::DrawCursor(QPainter& Painter, QPointF Origin, ByteColumn Column)
{
    const Utf16Pos utf16 = display_.Utf16At(Column);
    Block& part = BlockOfPosition(utf16);
    const QPointF at = Origin + QPointF(0, part.firstRow * settings_.rowHeight);
    LayoutOf(part).drawCursor(&Painter, at, utf16 - part.start, 1);
}
