#include "LineLayout.h"
#include "ViewFixture.h"

#include <QApplication>

namespace {

// A path of Levels names of NameBytes each, as a deep chain lists it.
std::string DeepPath(int Levels, std::size_t NameBytes)
{
    std::string path = "c:\\";
    for (int level = 0; level < Levels; ++level) {
        path += std::string(NameBytes, static_cast<char>('a' + level % 26));
        path += '\\';
    }
    return path;
}

LayoutSettings Settings()
{
    return LayoutSettings{.font = QApplication::font(),
                          .width = 445,
                          .rowHeight = 16,
                          .wordWrap = true,
                          .rightToLeft = false};
}

std::vector<std::size_t> RowStarts(LineLayout& Layout)
{
    std::vector<std::size_t> starts;
    for (int row = 0; row < Layout.Rows(); ++row) {
        starts.push_back(Layout.ColumnAt(row, -1e9).Get());
    }
    return starts;
}

// A very long line's rows are found by adding up character widths rather than
// by laying the line out: they must cover the line in order, each fit the
// width, and follow the same rule as a whole layout: full rows, or ended after
// a separator where that leaves them at least half full (in characters, so a
// quarter of the width at the least with this font's narrow and wide letters).
TEST(LongLine, RowsFitTheWidthAndBreakAfterSeparators)
{
    const LayoutSettings settings = Settings();
    const qreal width = settings.width - 2 * kTextMargin;
    const qreal widest = QFontMetricsF(settings.font).horizontalAdvance(QLatin1Char('m'));
    for (const std::size_t name : {std::size_t{7}, std::size_t{40}, std::size_t{255}}) {
        const std::string line = DeepPath(static_cast<int>(30000 / (name + 1)), name);
        LineLayout layout(line, settings);
        const std::vector<std::size_t> rows = RowStarts(layout);
        ASSERT_GT(rows.size(), 100u);
        EXPECT_EQ(rows.front(), 0u);
        for (std::size_t row = 0; row + 1 < rows.size(); ++row) {
            ASSERT_LT(rows[row], rows[row + 1]) << "names of " << name << ", row " << row;
            const qreal right = layout.RowRight(static_cast<int>(row));
            EXPECT_LE(right, width + 1) << "names of " << name << ", row " << row;
            const bool afterSeparator = line[rows[row + 1] - 1] == '\\';
            EXPECT_TRUE(afterSeparator ? right >= width / 4 : right > width - 2 * widest)
                << "names of " << name << ", row " << row;
            if (name == 7) {
                EXPECT_TRUE(afterSeparator) << "row " << row;
            }
        }
    }
}

TEST(LongLine, FindsTheRowOfAColumnAnywhereInTheLine)
{
    const std::string line = DeepPath(2000, 255);
    LineLayout layout(line, Settings());
    for (const ByteColumn column : {ByteColumn{0}, ByteColumn{line.size() / 3},
                                    ByteColumn{line.size() - 1}, ByteColumn{line.size()}}) {
        const int row = layout.RowOf(column);
        EXPECT_LE(layout.ColumnAt(row, -1e9), column);
        if (row + 1 < layout.Rows()) {
            EXPECT_GT(layout.ColumnAt(row + 1, -1e9), column);
        }
    }
}

// Half-megabyte lines scroll, take the caret and the keyboard like short ones.
TEST_F(ViewFixture, ScrollsAndEditsAmongVeryLongLines)
{
    Show();
    const std::string deep = DeepPath(2000, 255);
    view->Lines().Add(deep.substr(0, 100000));
    view->Lines().Add(deep);
    view->Lines().Add("c:\\short");
    QTest::qWait(50);
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_PageDown);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClicks(view, "|");
    QTest::qWait(50);
    const std::string saved = Saved();
    const std::size_t mark = saved.find('|');
    ASSERT_NE(mark, std::string::npos);
    EXPECT_GT(mark, 0u);
    EXPECT_LT(mark, 100000u) << "a page and a row down stays inside the first line";
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClicks(view, "#");
    const std::string after = Saved();
    EXPECT_GT(after.find('#'), 100000u + deep.size() - 2000)
        << "two rows up is the end of the deep line";
}

} // namespace
