#include "ViewFixture.h"

#include <QScrollBar>

namespace {

class Wrap : public ViewFixture {
protected:
    // How many characters like 'n' one row holds.
    int RowCapacity() const
    {
        return (view->viewport()->width() - 4) / view->fontMetrics().horizontalAdvance('n');
    }

    // Where the second screen row of Line starts: Down from the start of the
    // text lands there, and a typed mark shows where in the saved bytes.
    std::size_t SecondRowStart(const std::string& Line)
    {
        view->Lines().Add(Line);
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClicks(view, "|");
        return Saved().find('|');
    }
};

TEST_F(Wrap, BreaksAfterTheLastSeparatorThatFits)
{
    Show();
    const auto capacity = static_cast<std::size_t>(RowCapacity());
    const std::string head = "c:\\" + std::string(capacity * 2 / 3, 'd') + "\\";
    EXPECT_EQ(SecondRowStart(head + std::string(capacity, 'n')), head.size());
}

// "c:\" alone on a row would read as an entry of its own: the row is filled.
TEST_F(Wrap, FillsTheRowRatherThanLeaveTheRootAlone)
{
    Show();
    const auto capacity = static_cast<std::size_t>(RowCapacity());
    const std::size_t mark = SecondRowStart("c:\\" + std::string(capacity * 3, 'n'));
    EXPECT_GT(mark, capacity / 2);
}

TEST_F(Wrap, ChangesOnlyTheDisplay)
{
    Show();
    const std::string line = "c:\\" + std::string(300, 'n') + "\\" + std::string(300, 'm');
    view->Lines().Add(line);
    EXPECT_EQ(Saved(), line + "\r\n");
    EXPECT_EQ(view->Lines().Count(), 1u);
}

} // namespace
