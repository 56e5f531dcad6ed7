/*
 * Checks how the view looks by rendering it or asking its widgets for geometry, colours, cursors
 * and scroll ranges. The parameterised tests set properties and text first and then call Show, so
 * the first layout already has them; the append tests call Show first, so that a visible view has
 * to catch up. Scroll bars and repaints may settle only once events run, which is why those checks
 * wait with qWaitFor before they read positions or pixels.
 */
#include "ViewFixture.h"

#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Scans row by row and stops at the first pixel that equals Color exactly. A blended edge pixel
// does not count, so text or a highlight needs at least one pixel of the pure colour. An empty
// image gives false.
bool Contains(const QImage& Image, const QColor& Color)
{
    for (int y = 0; y < Image.height(); ++y) {
        for (int x = 0; x < Image.width(); ++x) {
            if (Image.pixelColor(x, y) == Color) {
                return true;
            }
        }
    }
    return false;
}

struct ColorCase {
    const char* name;
    // GoogleTest finds this friend by argument-dependent lookup and prints the case's name in its
    // output instead of the raw bytes of the struct.
    friend void PrintTo(const ColorCase& Case, std::ostream* Out) { *Out << Case.name; }
    Graphics::TColor color;
    QPalette::ColorRole role;
};

class Background : public ViewFixture, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(Background, FillsTheTextArea)
{
    view->setColor(GetParam().color);
    Show();
    const QImage image = view->viewport()->grab().toImage();
    // No line was added, so two pixels in from the bottom right corner there is only background.
    // The expected colour comes from the view's own palette, so the test holds under any desktop
    // theme.
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2),
              view->palette().color(GetParam().role));
}

INSTANTIATE_TEST_SUITE_P(Cases, Background,
                         ::testing::Values(ColorCase{"ButtonFace", Graphics::clBtnFace,
                                                     QPalette::Button},
                                           ColorCase{"Window", Graphics::clWindow, QPalette::Base}),
                         [](const auto& Param) { return std::string(Param.param.name); });

struct BevelCase {
    const char* name;
    friend void PrintTo(const BevelCase& Case, std::ostream* Out) { *Out << Case.name; }
    TRichEdit::TBevelKind kind;
    TRichEdit::TBevelCut inner, outer;
    // Expected distance in pixels from the view's edge to the text area and to the scroll bar: 2
    // for the sunken border plus 1 for each bevel edge drawn. TwoEdges gives 2 + 1 + 1 = 4;
    // NoBevel stays at 2 although its inner cut is bvLowered, because bkNone switches the edges
    // off.
    int border;
};

class Bevel : public ViewFixture, public ::testing::WithParamInterface<BevelCase> {};

// The sunken border is two pixels; each bevel edge adds a band of one pixel
// around both the text area and the scroll bars.
TEST_P(Bevel, BandLiesInsideTheSunkenBorder)
{
    view->setBevelKind(GetParam().kind);
    view->setBevelInner(GetParam().inner);
    view->setBevelOuter(GetParam().outer);
    // A hundred lines are more than the view can show, which brings up the vertical bar measured
    // below.
    for (int i = 0; i < 100; ++i) {
        view->Lines().Add("line");
    }
    Show();
    const int border = GetParam().border;
    EXPECT_EQ(view->viewport()->geometry().topLeft(), QPoint(border, border));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->verticalScrollBar()->isVisible(); }));
    // The bar sits inside a container widget of the scroll area, so its own position is not
    // relative to the view; mapTo converts it.
    const QRect bar(view->verticalScrollBar()->mapTo(view, QPoint(0, 0)),
                    view->verticalScrollBar()->size());
    // QRect::right() is the last column inside the rectangle, hence the - 1. In a view 449 wide
    // with a border of 3, the bar ends at column 445.
    EXPECT_EQ(bar.right(), view->width() - 1 - border);
    EXPECT_EQ(bar.top(), border);
}

INSTANTIATE_TEST_SUITE_P(Cases, Bevel,
                         ::testing::Values(BevelCase{"FormSetting", TRichEdit::bkFlat,
                                                     TRichEdit::bvLowered, TRichEdit::bvNone, 3},
                                           BevelCase{"NoBevel", TRichEdit::bkNone,
                                                     TRichEdit::bvLowered, TRichEdit::bvNone, 2},
                                           BevelCase{"TwoEdges", TRichEdit::bkFlat,
                                                     TRichEdit::bvLowered, TRichEdit::bvRaised, 4}),
                         [](const auto& Param) { return std::string(Param.param.name); });

struct DirectionCase {
    const char* name;
    friend void PrintTo(const DirectionCase& Case, std::ostream* Out) { *Out << Case.name; }
    QLocale::Language language;
    TRichEdit::TBiDiMode mode;
    // Right to left needs both a right-to-left locale and bdRightToLeft. Russian fails the first
    // condition and the last Hebrew case the second, so both stay left to right.
    Qt::LayoutDirection direction;
};

class Direction : public ViewFixture, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(Direction, RightToLeftOnlyUnderARightToLeftLocale)
{
    view->setLocale(QLocale(GetParam().language));
    view->setBiDiMode(GetParam().mode);
    for (int i = 0; i < 100; ++i) {
        view->Lines().Add("line");
    }
    Show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(view->layoutDirection(), GetParam().direction);
    // The bar has to change sides together with the layout direction: it is on the left when its
    // left edge comes before that of the text area.
    const bool barOnLeft =
        view->verticalScrollBar()->mapTo(view, QPoint(0, 0)).x() < view->viewport()->x();
    EXPECT_EQ(barOnLeft, GetParam().direction == Qt::RightToLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, Direction,
                         ::testing::Values(DirectionCase{"HebrewRightToLeft", QLocale::Hebrew,
                                                         TRichEdit::bdRightToLeft, Qt::RightToLeft},
                                           DirectionCase{"ArabicRightToLeft", QLocale::Arabic,
                                                         TRichEdit::bdRightToLeft, Qt::RightToLeft},
                                           DirectionCase{"RussianRightToLeft", QLocale::Russian,
                                                         TRichEdit::bdRightToLeft, Qt::LeftToRight},
                                           DirectionCase{"HebrewLeftToRight", QLocale::Hebrew,
                                                         TRichEdit::bdLeftToRight,
                                                         Qt::LeftToRight}),
                         [](const auto& Param) { return std::string(Param.param.name); });

TEST_F(ViewFixture, DragPointerOverTextArrowOverScrollBars)
{
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_FALSE(view->viewport()->cursor().pixmap().isNull());
    // In Qt a child widget without a cursor of its own shows its parent's, so the bar needs an
    // explicit arrow to keep the drag pointer off it.
    EXPECT_EQ(view->verticalScrollBar()->cursor().shape(), Qt::ArrowCursor);
    view->setCursor(TRichEdit::crDefault);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(ViewFixture, ScrollBarsOnlyWhenThereIsSomethingToScroll)
{
    AddLines({"one", "two"});
    // Too long for one row, so it must wrap; the few rows that result still fit the height, and no
    // bar is due yet.
    view->Lines().Add(std::string(200, 'w'));
    Show();
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    for (int i = 0; i < 100; ++i) {
        view->Lines().Add("more");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->verticalScrollBar()->isVisible(); }));
    // Read after the wait, when the layout has dealt with the long line and the vertical bar has
    // taken some of the width.
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible())
        << "wrapped text needs no horizontal bar";
}

// Ten million lines: the bar counts lines, so it ends exactly where the last
// screenful begins, and it follows the appends to the end.
TEST_F(ViewFixture, VerticalScrollBarIsExactWithTenMillionLines)
{
    Show();
    constexpr int kLines = 10'000'000;
    for (int i = 0; i < kLines; ++i) {
        view->Lines().Add("x");
    }
    // Whole rows only: the integer division drops a row cut off at the bottom.
    const int rows = view->viewport()->height() / view->fontMetrics().lineSpacing();
    // The last append ends with a line break, which leaves an empty line after it, so there are
    // kLines + 1 lines. The maximum is the top line of the last screenful: with 12 rows,
    // 10,000,001 - 12 = 9,999,989.
    const int expected = kLines + 1 - rows;
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == expected; }))
        << "maximum " << bar->maximum() << ", expected " << expected;
    // Nothing scrolled the view by hand, so standing at the maximum shows that it followed the
    // appends.
    EXPECT_EQ(bar->value(), expected);
    EXPECT_EQ(bar->pageStep(), rows);
}

struct SelectionCase {
    const char* name;
    friend void PrintTo(const SelectionCase& Case, std::ostream* Out) { *Out << Case.name; }
    bool hideSelection;
    bool highlighted;
};

class SelectionWithoutFocus : public ViewFixture,
                              public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionWithoutFocus, StaysHighlightedUnlessHidden)
{
    view->setHideSelection(GetParam().hideSelection);
    AddLines({"MMMMMMMMMMMMMMMM"});
    // Selects the whole text while the view is still hidden; the selection has to last through
    // Show and the loss of focus.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    auto* button = new QPushButton("elsewhere", &window);
    // Placed below the view, which ends at y = 209, so the button covers none of the text. The
    // window owns and deletes it.
    button->setGeometry(152, 232, 131, 25);
    Show();
    button->setFocus();
    ASSERT_FALSE(view->hasFocus());
    const QImage image = view->viewport()->grab().toImage();
    // Asks for the Active group by name: a shown selection must keep the full highlight colour
    // without focus, and a different Inactive colour would not pass.
    EXPECT_EQ(Contains(image, view->palette().color(QPalette::Active, QPalette::Highlight)),
              GetParam().highlighted);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectionWithoutFocus,
                         ::testing::Values(SelectionCase{"Shown", false, true},
                                           SelectionCase{"Hidden", true, false}),
                         [](const auto& Param) { return std::string(Param.param.name); });

TEST_F(ViewFixture, AppendedLinesAppearOnScreen)
{
    Show();
    const QColor text = view->palette().color(QPalette::Text);
    // Guards the check below: if the empty view already had a pixel of the text colour, finding
    // one later would prove nothing about the new lines.
    ASSERT_FALSE(Contains(view->viewport()->grab().toImage(), text));
    AddLines({"c:\\", "c:\\windows\\"});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Contains(view->viewport()->grab().toImage(), text); }));
}

} // namespace
