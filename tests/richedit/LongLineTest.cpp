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
        starts.push_back(Layout.ColumnAt(row, -1e9));
    }
    return starts;
}

// A very long line is laid out block by block; a row's breaks depend only on
// the text from its start, so the rows of the line's tail, laid out whole as a
// line of ordinary length, must be exactly the long line's last rows.
TEST(LongLine, BlocksBreakRowsExactlyAsAWholeLayoutDoes)
{
    for (const std::size_t name : {std::size_t{7}, std::size_t{40}, std::size_t{255}}) {
        const std::string line = DeepPath(static_cast<int>(30000 / (name + 1)), name);
        LineLayout whole(line, Settings());
        const std::vector<std::size_t> rows = RowStarts(whole);
        ASSERT_GT(rows.size(), 100u);
        // The first row start from which less than a block remains (and less
        // than the run length at which Qt splits text for shaping, which can
        // move a break by a character).
        std::size_t from = 0;
        while (line.size() - rows[from] > 4000) {
            ++from;
        }
        LineLayout tail(std::string_view(line).substr(rows[from]), Settings());
        std::vector<std::size_t> expected = RowStarts(tail);
        for (std::size_t& start : expected) {
            start += rows[from];
        }
        const std::vector<std::size_t> actual(rows.begin() + static_cast<long>(from), rows.end());
        const auto differ =
            std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
        EXPECT_TRUE(differ.first == actual.end() && differ.second == expected.end())
            << "names of " << name << ": row " << (differ.first - actual.begin()) << " of "
            << actual.size() << " starts at " << (differ.first == actual.end() ? 0 : *differ.first)
            << " instead of " << (differ.second == expected.end() ? 0 : *differ.second) << " ("
            << expected.size() << " rows expected)";
    }
}

TEST(LongLine, FindsTheRowOfAColumnAnywhereInTheLine)
{
    const std::string line = DeepPath(2000, 255);
    LineLayout layout(line, Settings());
    for (const std::size_t column :
         {std::size_t{0}, line.size() / 3, line.size() - 1, line.size()}) {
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
