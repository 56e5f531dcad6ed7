/*
 * Drives a TRichEdit with synthetic keys and checks the outcome through the bytes it saves, so a
 * wrong caret position, selection or undo step shows up as wrong text. Each table case appends its
 * lines, runs its keys on the fixture's view and compares the whole saved text. Where only the
 * caret moves, a case types a mark such as "<" or "X" to make its place visible. Two separate
 * tests show the window, because scrolling and keyboard focus cannot be read from the text.
 */
#include "ViewFixture.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QScrollBar>
#include <functional>

namespace {

// Sends the press and release straight to the view, not to whichever widget has the focus; the key
// has been handled when this returns.
void Press(TRichEdit* View, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    QTest::keyClick(View, Key, Modifiers);
}

// One row of the table; PrintTo makes gtest report a case by its name instead of dumping the
// object's bytes.
struct EditCase {
    const char* name;
    friend void PrintTo(const EditCase& Case, std::ostream* Out) { *Out << Case.name; }
    std::vector<const char*> lines;
    // Takes the view as an argument because the table is built before any fixture, and so any
    // view, exists.
    std::function<void(TRichEdit*)> keys;
    // Lines are joined by CR LF. The text ends in one only when the last line is empty, as it is
    // after plain appends.
    std::string fileBytes;
};

// WithParamInterface is used rather than TestWithParam because ViewFixture already brings in
// ::testing::Test, and a second copy of that base would be ambiguous.
class Editing : public ViewFixture, public ::testing::WithParamInterface<EditCase> {};

// The caret starts where the appends leave it: at the start of the empty last
// line.
TEST_P(Editing, KeysChangeTheText)
{
    AddLines(GetParam().lines);
    GetParam().keys(view);
    EXPECT_EQ(Saved(), GetParam().fileBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Editing,
    ::testing::Values(
        EditCase{"EnterSplitsALine",
                 {"abcd"},
                 [](TRichEdit* v) {
                     // Up goes from the empty last line to column 0 of "abcd", and two Rights
                     // reach column 2, where Return splits it into "ab" and "cd".
                     Press(v, Qt::Key_Up);
                     Press(v, Qt::Key_Right);
                     Press(v, Qt::Key_Right);
                     Press(v, Qt::Key_Return);
                 },
                 "ab\r\ncd\r\n"},
        EditCase{"BackspaceJoinsLines",
                 {"ab", "cd"},
                 [](TRichEdit* v) {
                     // The caret lands at the start of "cd", so Backspace has only the line break
                     // before it to remove; CR and LF must go together in one press.
                     Press(v, Qt::Key_Up);
                     Press(v, Qt::Key_Backspace);
                 },
                 "abcd\r\n"},
        EditCase{"DeleteJoinsLines",
                 {"ab", "cd"},
                 [](TRichEdit* v) {
                     // The mirror case: from the end of "ab", Delete takes the break that follows.
                     Press(v, Qt::Key_Home, Qt::ControlModifier);
                     Press(v, Qt::Key_End);
                     Press(v, Qt::Key_Delete);
                 },
                 "abcd\r\n"},
        EditCase{"TypingReplacesShiftSelection",
                 {"hello"},
                 [](TRichEdit* v) {
                     // Two Shift+Rights select "he"; the typed letter takes its place, leaving
                     // "Jllo".
                     Press(v, Qt::Key_Home, Qt::ControlModifier);
                     Press(v, Qt::Key_Right, Qt::ShiftModifier);
                     Press(v, Qt::Key_Right, Qt::ShiftModifier);
                     QTest::keyClicks(v, "J");
                 },
                 "Jllo\r\n"},
        EditCase{"SelectAllAndDeleteEmptiesTheView",
                 {"a", "b"},
                 [](TRichEdit* v) {
                     // Select-all must take in the break after "b" as well, or "\r\n" would
                     // remain.
                     Press(v, Qt::Key_A, Qt::ControlModifier);
                     Press(v, Qt::Key_Delete);
                 },
                 ""},
        EditCase{"CopyAndPasteThroughTheClipboard",
                 {"a", "b"},
                 [](TRichEdit* v) {
                     Press(v, Qt::Key_A, Qt::ControlModifier);
                     Press(v, Qt::Key_C, Qt::ControlModifier);
                     // Drops the selection and moves to the end, so that the paste adds a second
                     // copy instead of replacing the first.
                     Press(v, Qt::Key_End, Qt::ControlModifier);
                     Press(v, Qt::Key_V, Qt::ControlModifier);
                 },
                 "a\r\nb\r\na\r\nb\r\n"},
        EditCase{"CutAndPaste",
                 {"abc"},
                 [](TRichEdit* v) {
                     Press(v, Qt::Key_Home, Qt::ControlModifier);
                     // Shift+End stops before the line break, so the cut leaves an empty first
                     // line and the paste puts "abc" on the last one.
                     Press(v, Qt::Key_End, Qt::ShiftModifier);
                     Press(v, Qt::Key_X, Qt::ControlModifier);
                     Press(v, Qt::Key_End, Qt::ControlModifier);
                     Press(v, Qt::Key_V, Qt::ControlModifier);
                 },
                 "\r\nabc"},
        EditCase{"LeftStepsOverAWholeCharacter",
                 {"\xc3\xa9z"},
                 [](TRichEdit* v) {
                     // The three steps cross the line break, the "z" and the two-byte e-acute.
                     // Moving by bytes would stop inside that character, and the "<" would split
                     // it.
                     Press(v, Qt::Key_Left);
                     Press(v, Qt::Key_Left);
                     Press(v, Qt::Key_Left);
                     QTest::keyClicks(v, "<");
                 },
                 "<\xc3\xa9z\r\n"},
        EditCase{"InputMethodTextGoesInAsUtf8",
                 {},
                 [](TRichEdit* v) {
                     // Input methods deliver text in an event, not as keys. Two characters of two
                     // bytes each are expected, with no line break since nothing was appended.
                     QInputMethodEvent event;
                     event.setCommitString(QString::fromUtf8("\xd0\xaf\xc3\xa9"));
                     QApplication::sendEvent(v, &event);
                 },
                 "\xd0\xaf\xc3\xa9"},
        EditCase{"TypingIsUndoneAsAWordAndRedone",
                 {"ab"},
                 [](TRichEdit* v) {
                     Press(v, Qt::Key_Up);
                     Press(v, Qt::Key_End);
                     // Letters typed in a row form one undo step: a single Ctrl+Z removes all of
                     // "xyz".
                     QTest::keyClicks(v, "xyz");
                     Press(v, Qt::Key_Z, Qt::ControlModifier);
                 },
                 "ab\r\n"},
        EditCase{"UndoStepsBackThroughEditsAndRedoForward",
                 {"ab"},
                 [](TRichEdit* v) {
                     Press(v, Qt::Key_Home, Qt::ControlModifier);
                     // The text goes "xab", "x" and "ab", then "x" and "b". Three undos return to
                     // "ab"; the redos bring back the "x" and then the split, but not the
                     // deletion. Ctrl+Y and Ctrl+Shift+Z must both redo.
                     QTest::keyClicks(v, "x");
                     Press(v, Qt::Key_Return);
                     Press(v, Qt::Key_Delete);
                     Press(v, Qt::Key_Z, Qt::ControlModifier);
                     Press(v, Qt::Key_Z, Qt::ControlModifier);
                     Press(v, Qt::Key_Z, Qt::ControlModifier);
                     Press(v, Qt::Key_Y, Qt::ControlModifier);
                     Press(v, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                 },
                 "x\r\nab\r\n"},
        EditCase{"UndoBringsBackADeletedSelection",
                 {"a", "b"},
                 [](TRichEdit* v) {
                     Press(v, Qt::Key_A, Qt::ControlModifier);
                     // Replacing the selection is one step, so one undo removes "q" and restores
                     // both lines. The "!" shows that the caret is then at the end with nothing
                     // selected; a selection would be overwritten.
                     QTest::keyClicks(v, "q");
                     Press(v, Qt::Key_Z, Qt::ControlModifier);
                     QTest::keyClicks(v, "!");
                 },
                 "a\r\nb\r\n!"},
        EditCase{"NewEditDropsTheRedo",
                 {"a"},
                 [](TRichEdit* v) {
                     QTest::keyClicks(v, "b");
                     Press(v, Qt::Key_Z, Qt::ControlModifier);
                     // Typing after an undo discards what could be redone, so the Ctrl+Y below
                     // must not bring "b" back.
                     QTest::keyClicks(v, "c");
                     Press(v, Qt::Key_Y, Qt::ControlModifier);
                 },
                 "a\r\nc"},
        EditCase{"AnAppendIsNotUndoneAndEmptiesTheHistory",
                 {"a"},
                 [](TRichEdit* v) {
                     QTest::keyClicks(v, "typed");
                     Press(v, Qt::Key_Return);
                     // An append from the program cannot be undone and also discards the earlier
                     // typing steps, so Ctrl+Z changes nothing.
                     v->Lines().Add("walked");
                     Press(v, Qt::Key_Z, Qt::ControlModifier);
                 },
                 "a\r\ntyped\r\nwalked\r\n"},
        EditCase{"AClearEmptiesTheHistory",
                 {"a"},
                 [](TRichEdit* v) {
                     QTest::keyClicks(v, "typed");
                     // After a clear neither undo nor redo may bring "typed" back.
                     v->Lines().Clear();
                     Press(v, Qt::Key_Z, Qt::ControlModifier);
                     Press(v, Qt::Key_Y, Qt::ControlModifier);
                 },
                 ""},
        EditCase{
            "PageDownAndBackUpReturnsToTheTop",
            {"l1",  "l2",  "l3",  "l4",  "l5",  "l6",  "l7",  "l8",  "l9",  "l10", "l11", "l12",
             "l13", "l14", "l15", "l16", "l17", "l18", "l19", "l20", "l21", "l22", "l23", "l24"},
            [](TRichEdit* v) {
                Press(v, Qt::Key_Home, Qt::ControlModifier);
                Press(v, Qt::Key_PageDown);
                Press(v, Qt::Key_PageUp);
                // Comes out ahead of "l1" only if the caret is back on the first line at column 0.
                QTest::keyClicks(v, "X");
            },
            "Xl1\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\nl7\r\nl8\r\nl9\r\nl10\r\nl11\r\nl12\r\nl13\r\n"
            "l14\r\nl15\r\nl16\r\nl17\r\nl18\r\nl19\r\nl20\r\nl21\r\nl22\r\nl23\r\nl24\r\n"}),
    [](const auto& Param) { return std::string(Param.param.name); });

TEST_F(ViewFixture, PageDownScrollsTheViewWithTheCaret)
{
    Show();
    for (int i = 0; i < 500; ++i) {
        view->Lines().Add("line " + std::to_string(i));
    }
    // Appending may have left the view scrolled down, so the test first returns to the top and
    // checks that it got there.
    Press(view, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_EQ(view->verticalScrollBar()->value(), 0);
    Press(view, Qt::Key_PageDown);
    Press(view, Qt::Key_PageDown);
    // Only asks that the bar has left the top, as the size of a page depends on the view's height
    // and the font.
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
}

TEST_F(ViewFixture, TabLeavesTheViewWithoutTyping)
{
    // A child of the same window, so it can receive the focus from Tab; the window deletes it.
    auto* button = new QPushButton("next", &window);
    button->setGeometry(152, 232, 131, 25);
    Show();
    // hasFocus() is true only in the active window, so activation has to be waited for before the
    // focus is set.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    Press(view, Qt::Key_Tab);
    EXPECT_TRUE(button->hasFocus());
    // The view began empty, so a tab character typed by mistake would show here.
    EXPECT_EQ(Saved(), "");
}

} // namespace
