/*
 * Drives the view's tear-off with simulated mouse and key events: a press on the text area starts
 * a drag, a move shows a frame at the place to drop, and the release puts the view into a floating
 * window there. Expected places are the view's screen position before the drag plus the distance
 * the pointer moved. Once the view floats, the same gesture moves that window. The remaining tests
 * check that text, font and caption come through the change of parent and that the view goes on
 * taking lines after its window is closed.
 */
#include "TearOffFrame.h"
#include "ViewFixture.h"

#include <QSignalSpy>
#include <algorithm>

namespace {

// A caption without a single visible or spacing character.
bool ShowsNothing(const QString& Caption)
{
    return std::all_of(Caption.begin(), Caption.end(),
                       [](QChar Character) { return Character.category() == QChar::Other_Format; });
}

class TearOff : public ViewFixture {
protected:
    void SetUp() override
    {
        AddLines({"first", "second"});
        Show();
        // Taken after Show, when the window has its place on the screen; the expected geometries
        // below build on it.
        home = view->mapToGlobal(QPoint(0, 0));
    }

    // Looked up anew at each call and nullptr while the view has no frame, so a test must move the
    // pointer with the button held before it uses the result.
    TearOffFrame* Frame() const { return view->findChild<TearOffFrame*>(); }

    QPoint home;
    // In viewport coordinates. Since only the distance from this point counts, a release at the
    // same point leaves the view exactly at home.
    QPoint pressed{60, 30};
};

TEST_F(TearOff, PlainClickFloatsTheViewWhereItWas)
{
    QSignalSpy tornOff(view, &TRichEdit::TornOff);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pressed);

    EXPECT_TRUE(view->IsFloating());
    EXPECT_EQ(tornOff.count(), 1);
    QWidget* floating = view->window();
    ASSERT_NE(floating, &window);
    EXPECT_EQ(floating->parentWidget(), &window) << "owned by the window it left";
    EXPECT_TRUE(floating->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(floating->isVisible());
    EXPECT_TRUE(view->isVisible());
    // Press and release share one point, so the distance is zero. geometry() leaves out the title
    // bar and borders: it is the client area that must cover the view's old place.
    EXPECT_EQ(floating->geometry(), QRect(home, QSize(449, 209)));
    EXPECT_EQ(view->geometry(), floating->rect());
    // The search has to be limited to direct children: the floating window is itself a child of
    // this window, so a recursive search would still find the view inside it.
    EXPECT_EQ(window.findChild<TRichEdit*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
}

TEST_F(TearOff, PressMoveReleaseDropsTheWindowUnderThePointer)
{
    const QPoint offset(30, 40);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, pressed);
    QTest::mouseMove(view->viewport(), pressed + offset);
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->isVisible());
    // The frame keeps the grabbed point under the pointer: its corner is at home + (30, 40), not
    // at the pointer's own position.
    EXPECT_EQ(Frame()->geometry(), QRect(home + offset, view->size()));
    EXPECT_FALSE(view->IsFloating()) << "nothing moves before the release";
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, pressed + offset);

    EXPECT_TRUE(view->IsFloating());
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_EQ(view->window()->geometry().topLeft(), home + offset);
}

TEST_F(TearOff, EscapeWhileHeldCancels)
{
    QSignalSpy tornOff(view, &TRichEdit::TornOff);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, pressed);
    QTest::mouseMove(view->viewport(), pressed + QPoint(50, 50));
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(Frame()->isVisible());
    // The button is still down after Escape, so this release does arrive; it must find the drag
    // already over and leave the view docked.
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, pressed + QPoint(50, 50));

    EXPECT_FALSE(view->IsFloating());
    EXPECT_EQ(tornOff.count(), 0);
    EXPECT_EQ(view->parentWidget(), &window);
    EXPECT_EQ(view->mapToGlobal(QPoint(0, 0)), home);
}

TEST_F(TearOff, DoubleClickTearsOffToo)
{
    // The second press of a double-click arrives as a double-click event.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, pressed);
    EXPECT_FALSE(view->IsFloating()) << "not before the release";
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, pressed);
    EXPECT_TRUE(view->IsFloating());
    EXPECT_EQ(view->window()->geometry().topLeft(), home);
}

TEST_F(TearOff, PressNeverReachesTheText)
{
    // Close to the start of the first line. Had the click reached the text, the caret would have
    // moved there and the "t" would not land after "second\r\n".
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClicks(view, "t");
    EXPECT_EQ(Saved(), "first\r\nsecond\r\nt") << "the caret stayed behind the appends";
}

TEST_F(TearOff, PressOnTheFloatingViewMovesItsWindow)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pressed);
    QWidget* floating = view->window();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, pressed);
    QTest::mouseMove(view->viewport(), pressed + QPoint(-20, 15));
    // The view already floats at home, so this second drag counts from there and ends at home +
    // (-20, 15), in the same window object.
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, pressed + QPoint(-20, 15));

    EXPECT_EQ(view->window(), floating) << "never docks back";
    EXPECT_EQ(floating->geometry().topLeft(), home + QPoint(-20, 15));
}

struct ModeCase {
    const char* name;
    friend void PrintTo(const ModeCase& Case, std::ostream* Out) { *Out << Case.name; }
    TRichEdit::TDragMode mode;
    TRichEdit::TDragKind kind;
    // True only for dmAutomatic together with dkDock; the other two cases change one of the
    // settings each, and either change is enough to stop the tear-off.
    bool floats;
};

class DragSettings : public TearOff, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DragSettings, DecideWhetherAClickTearsOff)
{
    view->setDragMode(GetParam().mode);
    view->setDragKind(GetParam().kind);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pressed);
    EXPECT_EQ(view->IsFloating(), GetParam().floats);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DragSettings,
    ::testing::Values(ModeCase{"AutomaticDock", TRichEdit::dmAutomatic, TRichEdit::dkDock, true},
                      ModeCase{"AutomaticDrag", TRichEdit::dmAutomatic, TRichEdit::dkDrag, false},
                      ModeCase{"ManualDock", TRichEdit::dmManual, TRichEdit::dkDock, false}),
    [](const auto& Param) { return std::string(Param.param.name); });

TEST_F(TearOff, CaptionIsTheFirstLineWhenTornOffAndWhenTheTextIsReplaced)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pressed);
    QWidget* floating = view->window();
    EXPECT_EQ(floating->windowTitle(), "first");
    view->Lines().Add("third");
    EXPECT_EQ(floating->windowTitle(), "first") << "appends leave the caption";
    // Clearing replaces the text, so the caption is taken again, now from no line at all. The
    // "new" added next is an append and leaves it blank.
    view->Lines().Clear();
    EXPECT_TRUE(ShowsNothing(floating->windowTitle())) << floating->windowTitle().toStdString();
    view->Lines().Add("new");
    EXPECT_TRUE(ShowsNothing(floating->windowTitle())) << floating->windowTitle().toStdString();
}

TEST_F(TearOff, ClosedFloatingWindowHidesTheViewButTheListGoesOn)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pressed);
    // Closing must only hide the window: the view is its child and would be destroyed with it,
    // while the lines below still go through the view.
    view->window()->close();
    EXPECT_FALSE(view->window()->isVisible());
    EXPECT_FALSE(view->isVisible());
    view->Lines().Clear();
    AddLines({"c:\\", "c:\\a"});
    EXPECT_EQ(view->Lines().Count(), 2u);
    EXPECT_EQ(Saved(), "c:\\\r\nc:\\a\r\n");
}

TEST_F(TearOff, ViewKeepsTheFontOfTheWindowItLeft)
{
    QFont font = window.font();
    font.setPixelSize(17);
    window.setFont(font);
    // Makes sure the view inherits the font while docked. A Qt window does not by default take the
    // font of its parent window, so the tear-off has to carry it over.
    ASSERT_EQ(view->font().pixelSize(), 17);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pressed);
    EXPECT_EQ(view->font().pixelSize(), 17);
}

TEST_F(TearOff, TextSurvivesTheTearOff)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pressed);
    view->Lines().Add("third");
    EXPECT_EQ(view->Lines().Count(), 3u);
    EXPECT_EQ(Saved(), "first\r\nsecond\r\nthird\r\n");
}

} // namespace
