/*
 * Checks how a window is placed on a screen, first as plain rectangle arithmetic and then on a
 * real form. Two tables feed PositionInside and ScreenIndexFor with made-up screens, so monitors
 * the test machine lacks can be covered. The last test shows real forms on the primary screen and
 * compares the frame Qt reports with the place expected from that screen's free area.
 */
#include "Application.h"
#include "Form.h"
#include "QtPrinters.h"
#include "ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

struct PlaceCase {
    const char* name;
    QRect frame;
    QRect available;
    QPoint expected;
};

// Where the frame sticks out on the right or bottom, it moves until that edge touches: on a 640
// wide screen 192 becomes 640 - 459 = 181. Where it is larger than the area, the left or top edge
// wins, so the title bar side stays in view.
class PositionInsideTable : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PositionInsideTable, MovesOnlyAsFarAsTheFreeAreaNeeds)
{
    const PlaceCase& c = GetParam();
    EXPECT_EQ(PositionInside(c.frame, c.available), c.expected);
}

// The main window's outer size, 459 by 293, on screens of several sizes; the
// last rows are a second monitor left of and above the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionInsideTable,
    ::testing::Values(
        PlaceCase{"FitsAndStays", {192, 107, 459, 293}, {0, 0, 1280, 1024}, {192, 107}},
        PlaceCase{"TouchesTheEdgesAndStays", {821, 731, 459, 293}, {0, 0, 1280, 1024}, {821, 731}},
        PlaceCase{"PastTheRightEdge", {192, 107, 459, 293}, {0, 0, 640, 512}, {181, 107}},
        PlaceCase{"PastTheRightAndBottom", {192, 107, 459, 293}, {0, 0, 512, 384}, {53, 91}},
        PlaceCase{"AboveAndLeftOfTheArea", {-50, -20, 459, 293}, {0, 30, 1280, 994}, {0, 30}},
        PlaceCase{"WiderThanTheAreaKeepsItsLeftEdgeIn", {192, 107, 459, 293}, {0, 0, 400, 800}, {0, 107}},
        PlaceCase{"TallerThanTheAreaKeepsItsTopEdgeIn", {192, 107, 459, 293}, {0, 24, 800, 200}, {192, 24}},
        PlaceCase{"ScreenLeftOfTheFirst", {-300, 107, 459, 293}, {-1024, 0, 1024, 768}, {-459, 107}},
        PlaceCase{"ScreenAboveTheFirst", {192, -100, 459, 293}, {0, -768, 1024, 768}, {192, -293}}),
    [](const auto& Case) { return Case.param.name; });

struct ScreenCase {
    const char* name;
    QRect frame;
    // Index into the list of screens, or -1 for none.
    qsizetype expected;
};

class ScreenIndexTable : public ::testing::TestWithParam<ScreenCase> {};

// Two monitors side by side, the second smaller and lower.
const QList<QRect> kTwoScreens{{0, 0, 1280, 1024}, {1280, 200, 800, 600}};

TEST_P(ScreenIndexTable, TheScreenHoldingMostOfTheWindowOrElseTheNearest)
{
    const ScreenCase& c = GetParam();
    EXPECT_EQ(ScreenIndexFor(c.frame, kTwoScreens), c.expected);
}

// The overlap decides first: a frame from 1100 to 1559 has 180 columns on the first screen and 279
// on the second, while one starting at 1000 has 280 and 179. With no overlap the distance decides:
// the frame at 1500,900 lies 100 below the second screen but 220 right of the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenIndexTable,
    ::testing::Values(ScreenCase{"WhollyOnTheFirst", {192, 107, 459, 293}, 0},
                      ScreenCase{"WhollyOnTheSecond", {1400, 300, 459, 293}, 1},
                      ScreenCase{"MostlyOnTheSecond", {1100, 300, 459, 293}, 1},
                      ScreenCase{"MostlyOnTheFirst", {1000, 300, 459, 293}, 0},
                      ScreenCase{"InTheGapBelowTheSecondNearestIt", {1500, 900, 100, 50}, 1},
                      ScreenCase{"FarLeftOfBothNearestTheFirst", {-900, 300, 459, 293}, 0}),
    [](const auto& Case) { return Case.param.name; });

TEST(ScreenIndexFor, NoScreenGivesNone)
{
    // With an empty list there is no valid index, so a caller has to check for -1 before using the
    // result.
    EXPECT_EQ(ScreenIndexFor({0, 0, 10, 10}, {}), -1);
}

// The real form on the test platform's one screen.
TEST(FormOnScreen, OpensAtItsOwnPlaceWhereItFitsAndInsideTheScreenWhereItDoesNot)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize outer(459, 293);
    // The first case expects no move, which holds only if the window fits at 192,107 on this
    // screen.
    ASSERT_GE(available.width(), outer.width() + 192);
    ASSERT_GE(available.height(), outer.height() + 107);

    // QRect's bottomRight is the last pixel inside, hence the - 1: on an 800 wide area starting at
    // 0 it is 799, and 799 - 458 = 341 = 800 - 459. The second case asks for a place too near that
    // corner, the third for one outside the top left.
    const struct {
        QPoint asked;
        QPoint expected;
    } cases[] = {
        {{192, 107}, {192, 107}},
        {available.bottomRight() - QPoint(100, 50),
         available.bottomRight() - QPoint(outer.width() - 1, outer.height() - 1)},
        {available.topLeft() - QPoint(30, 40), available.topLeft()},
    };
    for (const auto& c : cases) {
        // A new form for each case, so none starts from the place the one before was moved to.
        TForm form;
        form.setLeft(c.asked.x());
        form.setTop(c.asked.y());
        form.setWidth(outer.width());
        form.setHeight(outer.height());
        form.show();
        Application->DispatchPendingMessages();
        EXPECT_EQ(form.frameGeometry().topLeft(), c.expected) << "asked " << c.asked.x() << "," << c.asked.y();
        // Only the position may give way; the outer size stays as set.
        EXPECT_EQ(form.frameGeometry().size(), outer);
    }
}

} // namespace
