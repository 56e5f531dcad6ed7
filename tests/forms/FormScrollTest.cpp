/*
 * Checks how a form shows and hides its scroll bars and moves its child controls as its client
 * area changes. The fixture builds and shows a form with two plain child widgets, and each test
 * then resizes it, works the bars and compares the children's geometry. Posted messages are
 * dispatched after every resize, so the assertions see the settled layout. Bar sizes are asked of
 * the bars themselves, because they depend on the widget style.
 */
#include "Application.h"
#include "Form.h"
#include "QtPrinters.h"

#include <QScrollBar>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A form with two controls whose extent is 449 by 257, the main window's.
class ScrollingForm : public ::testing::Test {
protected:
    TForm form;
    // The form owns both children, so the raw pointers stay valid until it is destroyed or a test
    // takes a child out.
    QWidget* wide = new QWidget(&form);
    QWidget* low = new QWidget(&form);
    // The extent comes from different controls: the width from wide (0 + 449), the height from low
    // (232 + 25 = 257).
    const QRect wideAt{0, 0, 449, 209};
    const QRect lowAt{152, 232, 131, 25};

    ScrollingForm()
    {
        wide->setGeometry(wideAt);
        low->setGeometry(lowAt);
        form.resize(wideAt.size());
        form.show();
        Application->DispatchPendingMessages();
    }

    void ResizeClient(QSize Size)
    {
        form.resize(Size);
        Application->DispatchPendingMessages();
    }
    int BarHeight() const { return form.HorzScrollBar()->sizeHint().height(); }
    int BarWidth() const { return form.VertScrollBar()->sizeHint().width(); }
    // isVisibleTo asks about the bar relative to the form, so the answer does not depend on the
    // form itself being on screen.
    bool Horizontal() const { return form.HorzScrollBar()->isVisibleTo(&form); }
    bool Vertical() const { return form.VertScrollBar()->isVisibleTo(&form); }
};

struct ClientCase {
    const char* name;
    int extraWidth;  // client width minus the extent's
    int extraHeight; // client height minus the extent's
    // The table can only say whether to add a bar's size; the pixels are known when the test runs.
    bool addBarWidth, addBarHeight;
    bool horizontal, vertical;
};

std::string CaseName(const ::testing::TestParamInfo<ClientCase>& Case)
{
    return Case.param.name;
}

class ScrollBars : public ScrollingForm, public ::testing::WithParamInterface<ClientCase> {};

TEST_P(ScrollBars, AppearOnlyBelowTheControlsExtentAndNoControlMoves)
{
    const ClientCase& c = GetParam();
    ResizeClient({449 + c.extraWidth + (c.addBarWidth ? BarWidth() : 0),
                  257 + c.extraHeight + (c.addBarHeight ? BarHeight() : 0)});

    EXPECT_EQ(Horizontal(), c.horizontal);
    EXPECT_EQ(Vertical(), c.vertical);
    EXPECT_EQ(wide->geometry(), wideAt);
    EXPECT_EQ(low->geometry(), lowAt);
}

// One bar can force the other. At 448 by 257 the horizontal bar appears and takes its height from
// the 257, so the vertical one appears too; "Narrower" adds that height to the client and so
// expects the horizontal bar alone.
INSTANTIATE_TEST_SUITE_P(
    ClientSizes, ScrollBars,
    ::testing::Values(ClientCase{"Exact", 0, 0, false, false, false, false},
                      ClientCase{"Larger", 200, 150, false, false, false, false},
                      ClientCase{"Narrower", -1, 0, false, true, true, false},
                      ClientCase{"Lower", 0, -1, true, false, false, true},
                      ClientCase{"NarrowerBarTakesHeight", -1, 0, false, false, true, true},
                      ClientCase{"LowerBarTakesWidth", 0, -1, false, false, true, true},
                      ClientCase{"Smaller", -200, -150, false, false, true, true}),
    CaseName);

TEST_F(ScrollingForm, ScrollingMovesAllControlsTogetherInStepsOfEight)
{
    ResizeClient({200, 100});

    form.HorzScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    form.VertScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    form.VertScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);

    // One step right and two down move both controls by -8 and -16, so low goes from 152,232 to
    // 144,216.
    EXPECT_EQ(wide->geometry(), wideAt.translated(-8, -16));
    EXPECT_EQ(low->geometry(), lowAt.translated(-8, -16));
}

TEST_F(ScrollingForm, EnlargingAScrolledFormPutsTheControlsBack)
{
    ResizeClient({200, 100});
    form.HorzScrollBar()->setValue(form.HorzScrollBar()->maximum());
    form.VertScrollBar()->setValue(form.VertScrollBar()->maximum());

    // Larger than the extent both ways, so there is nothing left to scroll and the offset must
    // return to zero.
    ResizeClient({600, 400});

    EXPECT_FALSE(Horizontal());
    EXPECT_FALSE(Vertical());
    EXPECT_EQ(wide->geometry(), wideAt);
    EXPECT_EQ(low->geometry(), lowAt);
}

TEST_F(ScrollingForm, AControlThatLeavesNoLongerCounts)
{
    // The added bar height leaves exactly 257 rows above the horizontal bar, so only the width of
    // 300, less than 449, calls for a bar.
    ResizeClient({300, 257 + BarHeight()});
    ASSERT_TRUE(Horizontal());

    // Without a parent the widget is no longer the form's to delete, so the pointer takes it over.
    std::unique_ptr<QWidget> leaving(wide);
    leaving->setParent(nullptr);
    form.UpdateScrollRange();

    // Only low is left: 152 + 131 = 283 wide, which fits into 300.
    EXPECT_EQ(form.ControlsExtent(), QSize(283, 257));
    EXPECT_FALSE(Horizontal());
    EXPECT_FALSE(Vertical());
}

} // namespace
