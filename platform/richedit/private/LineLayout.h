#pragma once

#include "DisplayText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QTextLayout>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

// Everything a line's layout depends on besides its text.
struct LayoutSettings {
    QFont font;
    int width = -1;
    int rowHeight = 1;
    bool wordWrap = true;
    bool rightToLeft = false;

    friend bool operator==(const LayoutSettings&, const LayoutSettings&) = default;
};

// The room the text leaves inside the viewport on either side.
inline constexpr int kTextMargin = 2;

// One line laid out for the current width and font, as screen rows.
//
// A line of ordinary length is one text layout. A very long wrapped line
// (a path of a thousand levels is half a megabyte) is never laid out whole:
// its rows are found by adding up character widths, a few thousand
// characters at a time and only as far as a question needs, and only the rows
// on screen are laid out, each on its own, so the cost stays per byte.
class LineLayout {
public:
    LineLayout(std::string_view Bytes, const LayoutSettings& Settings);
    ~LineLayout();
    LineLayout(const LineLayout&) = delete;
    LineLayout& operator=(const LineLayout&) = delete;

    const DisplayText& Display() const { return display_; }
    // What the line weighs in the cache: its characters.
    std::size_t Weight() const { return static_cast<std::size_t>(display_.Text().size()); }
    // The width of the widest row laid out (for a line that does not wrap).
    qreal NaturalWidth() const { return naturalWidth_; }

    int Rows();
    // The row that holds byte Column.
    int RowOf(ByteColumn Column);
    qreal XOf(int Row, ByteColumn Column);
    // The byte column nearest to X on Row.
    ByteColumn ColumnAt(int Row, qreal X);
    // The right end of the row's text.
    qreal RowRight(int Row);

    // Draws the rows from FirstRow up to EndRow with Origin at the line's top
    // left; Selections are in the line's screen positions (Utf16Pos values).
    void Draw(QPainter& Painter, QPointF Origin, int FirstRow, int EndRow,
              const QList<QTextLayout::FormatRange>& Selections);
    void DrawCursor(QPainter& Painter, QPointF Origin, ByteColumn Column);

private:
    // A line of ordinary length is one block of all its rows; a long line has
    // one block per row, laid out only while it is on screen.
    struct Block {
        int firstRow = 0;
        int rows = 0;
        // Where the block's text starts and ends on screen.
        Utf16Pos start;
        Utf16Pos end;
        std::unique_ptr<QTextLayout> layout;
    };

    bool Long() const;
    QTextOption Option() const;
    // Lays out a whole line row by row as the view breaks rows.
    int LayOutRows(QTextLayout& Layout) const;
    // Finds the next few thousand characters' worth of rows of a long line.
    void IndexNextRows();
    qreal Advance(const QString& Text, int At, int Length);
    bool IndexedAll() const { return indexedAll_; }
    Block& BlockOfRow(int Row);
    Block& BlockOfPosition(Utf16Pos At);
    QTextLayout& LayoutOf(Block& Part);

    DisplayText display_;
    LayoutSettings settings_;
    std::vector<Block> blocks_;
    bool indexedAll_ = false;
    qreal naturalWidth_ = 0;
    std::vector<std::size_t> laidOut_;
    // Character widths for measuring the rows of a long line.
    std::optional<QFontMetricsF> metrics_;
    std::array<qreal, 128> asciiAdvance_{};
};
