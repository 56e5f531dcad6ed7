/*
 * Reads and edits the view through Qt's accessibility interfaces, as a screen reader would, and
 * checks the events it sends. The fixture installs Record as the process-wide update handler,
 * which appends to one shared list; a test clears that list, acts, and picks events out by type
 * with EventsOf. Typed edits and clearing are checked at once, but appended lines are announced at
 * a later refresh, so those tests must run the event loop before they look.
 */
#include "ViewFixture.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

namespace {

// One event as recorded; position stays -1 and text empty for types that carry neither.
struct Heard {
    QAccessible::Event type;
    int position;
    QString text;
};

std::vector<Heard>& Events()
{
    // Shared by all tests here, because the update handler is a plain function pointer and can
    // carry no context.
    static std::vector<Heard> events;
    return events;
}

void Record(QAccessibleEvent* Event)
{
    // The details are copied out because the event belongs to its sender and may be gone after
    // this call. Its type decides which subclass the casts below may assume.
    Heard heard{Event->type(), -1, {}};
    switch (Event->type()) {
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(Event);
        heard.position = inserted->changePosition();
        heard.text = inserted->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(Event);
        heard.position = removed->changePosition();
        heard.text = removed->textRemoved();
        break;
    }
    case QAccessible::TextCaretMoved:
        heard.position = static_cast<QAccessibleTextCursorEvent*>(Event)->cursorPosition();
        break;
    default:
        break;
    }
    Events().push_back(heard);
}

std::vector<Heard> EventsOf(QAccessible::Event Type)
{
    std::vector<Heard> found;
    std::copy_if(Events().begin(), Events().end(), std::back_inserter(found),
                 [Type](const Heard& Event) { return Event.type == Type; });
    return found;
}

// A screen reader is listening: what the desktop's accessibility bridge does
// when one connects.
void SetListening(bool Active)
{
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(Active);
}

class Accessibility : public ViewFixture {
protected:
    Accessibility()
    {
        // The list outlives each test, so events of the previous one are dropped before the
        // handler goes in.
        Events().clear();
        QAccessible::installUpdateHandler(&Record);
        SetListening(true);
    }
    ~Accessibility() override
    {
        // Both settings are process-wide and would reach into later tests. They are undone before
        // the base fixture's own destructor runs.
        SetListening(false);
        QAccessible::installUpdateHandler(nullptr);
    }

    // Qt caches the interface and owns it, so callers must not delete it.
    QAccessibleInterface* Interface() { return QAccessible::queryAccessibleInterface(view); }
    QAccessibleTextInterface* Text() { return Interface()->textInterface(); }

    // The view's refresh is a short timer; this waits past it.
    static void LetTheViewRefresh() { QTest::qWait(60); }
    // Lines appended are announced at the refresh after them, however late a
    // loaded machine runs it.
    static void WaitForTheAppendToBeAnnounced()
    {
        // Returns as soon as an insertion is in the list, so events of an earlier append must be
        // cleared first or the wait ends at once. A timeout fails the test but lets it run on.
        EXPECT_TRUE(
            QTest::qWaitFor([] { return !EventsOf(QAccessible::TextInserted).empty(); }, 10000))
            << "the append was never announced";
    }
};

TEST_F(Accessibility, IsAnEditableTextWithTextInterfaces)
{
    QAccessibleInterface* iface = Interface();
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_NE(iface->textInterface(), nullptr);
    EXPECT_NE(iface->editableTextInterface(), nullptr);
    EXPECT_TRUE(iface->state().editable);
    EXPECT_TRUE(iface->state().multiLine);
}

// Offsets count characters as shown: a Cyrillic letter is one, a byte that is
// not UTF-8 is one replacement character, a line break is one.
TEST_F(Accessibility, ReadsTheTextByLineAndByOffset)
{
    AddLines({"c:\\", "c:\\\xd0\x94\xd0\xb8\xd1\x80\\", "c:\\bad\xff.txt"});
    QAccessibleTextInterface* text = Text();
    ASSERT_NE(text, nullptr);
    const QString whole = QString::fromUtf8("c:\\\nc:\\\xd0\x94\xd0\xb8\xd1\x80\\\nc:\\bad") +
                          QChar(0xFFFD) + QStringLiteral(".txt\n");
    EXPECT_EQ(text->characterCount(), whole.size());
    EXPECT_EQ(text->text(0, text->characterCount()), whole);
    EXPECT_EQ(Interface()->text(QAccessible::Value), whole);

    struct LineCase {
        int offset;
        QString line;
        int start;
    };
    // The lines hold 3, 7 and 11 characters, each followed by a break, so they start at 0, 4 and
    // 12 and the whole is 24 long. Offsets 3 and 11 are breaks and belong to the line they end.
    // Offset 24 is the empty line after the last break, where start and end are both 24.
    const std::vector<LineCase> cases{
        {0, QStringLiteral("c:\\"), 0},
        {3, QStringLiteral("c:\\"), 0},
        {6, QString::fromUtf8("c:\\\xd0\x94\xd0\xb8\xd1\x80\\"), 4},
        {11, QString::fromUtf8("c:\\\xd0\x94\xd0\xb8\xd1\x80\\"), 4},
        {12, QString::fromUtf8("c:\\bad") + QChar(0xFFFD) + QStringLiteral(".txt"), 12},
        {static_cast<int>(whole.size()), QString(), static_cast<int>(whole.size())},
    };
    for (const LineCase& one : cases) {
        // No valid offset is -1, so a call that leaves its outputs untouched is caught.
        int start = -1;
        int end = -1;
        EXPECT_EQ(text->textAtOffset(one.offset, QAccessible::LineBoundary, &start, &end), one.line)
            << "offset " << one.offset;
        EXPECT_EQ(start, one.start) << "offset " << one.offset;
        EXPECT_EQ(end, one.start + one.line.size()) << "offset " << one.offset;
    }
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textAfterOffset(0, QAccessible::LineBoundary, &start, &end),
              QString::fromUtf8("c:\\\xd0\x94\xd0\xb8\xd1\x80\\"));
    EXPECT_EQ(text->textBeforeOffset(6, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("c:\\"));
}

// Lines far apart are found through the sampled index, before and after it
// has grown past them.
TEST_F(Accessibility, FindsLinesDeepInALongText)
{
    for (int i = 0; i < 3000; ++i) {
        view->Lines().Add("line " + std::to_string(i));
    }
    QAccessibleTextInterface* text = Text();
    const int lineStart = [] {
        int offset = 0;
        for (int i = 0; i < 2000; ++i) {
            offset += static_cast<int>(("line " + std::to_string(i)).size()) + 1;
        }
        return offset;
    }();
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textAtOffset(lineStart + 2, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("line 2000"));
    EXPECT_EQ(start, lineStart);
    EXPECT_EQ(text->textAtOffset(5, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("line 0"));
}

TEST_F(Accessibility, FollowsTheCaretAndSelectionThroughKeys)
{
    AddLines({"ab", "cde"});
    LetTheViewRefresh();
    QAccessibleTextInterface* text = Text();
    // "ab" and "cde" with their breaks make 7 characters, so the caret stands on the empty line
    // after them. The three keys below then take it to 0, 3 and 4.
    EXPECT_EQ(text->cursorPosition(), 7);
    Events().clear();
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(text->cursorPosition(), 4);
    const auto moves = EventsOf(QAccessible::TextCaretMoved);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves.back().position, 4);

    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_EQ(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 4);
    // The selection stops before the break at 6.
    EXPECT_EQ(end, 6);
    EXPECT_FALSE(EventsOf(QAccessible::TextSelectionChanged).empty());

    text->setCursorPosition(1);
    EXPECT_EQ(text->selectionCount(), 0);
    QTest::keyClicks(view, "X");
    EXPECT_EQ(Saved(), "aXb\r\ncde\r\n");
}

// A walk appends thousands of lines between two refreshes: one insertion is
// announced for all of them, then one caret move.
TEST_F(Accessibility, AnnouncesAnAppendBurstOnce)
{
    Show();
    LetTheViewRefresh();
    Events().clear();
    QString expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "c:\\entry " + std::to_string(i);
        view->Lines().Add(line);
        expected += QString::fromStdString(line) + QLatin1Char('\n');
    }
    EXPECT_TRUE(Events().empty()) << "announced before the refresh";
    WaitForTheAppendToBeAnnounced();
    const auto inserted = EventsOf(QAccessible::TextInserted);
    // The count must be exactly one: 2000 separate insertions would flood a listener. The view
    // began empty, so the text starts at 0 and the caret ends at its full length, 26890.
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].position, 0);
    EXPECT_EQ(inserted[0].text, expected);
    ASSERT_EQ(EventsOf(QAccessible::TextCaretMoved).size(), 1u);
    EXPECT_EQ(EventsOf(QAccessible::TextCaretMoved)[0].position, expected.size());

    Events().clear();
    AddLines({"c:\\last"});
    WaitForTheAppendToBeAnnounced();
    const auto second = EventsOf(QAccessible::TextInserted);
    ASSERT_EQ(second.size(), 1u);
    // Only the new line is announced, starting where the first burst ended.
    EXPECT_EQ(second[0].position, expected.size());
    EXPECT_EQ(second[0].text, QStringLiteral("c:\\last\n"));
}

TEST_F(Accessibility, AnnouncesTypedEditsAndTheClear)
{
    AddLines({"ab"});
    WaitForTheAppendToBeAnnounced();
    Events().clear();
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(view, "X");
    QTest::keyClick(view, Qt::Key_Delete);
    // Checked without waiting, since typed edits are announced as they happen. The X goes in at 0
    // and moves the caret to 1, so Delete takes the "a" there.
    const auto inserted = EventsOf(QAccessible::TextInserted);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].position, 0);
    EXPECT_EQ(inserted[0].text, QStringLiteral("X"));
    auto removed = EventsOf(QAccessible::TextRemoved);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].position, 1);
    EXPECT_EQ(removed[0].text, QStringLiteral("a"));

    Events().clear();
    view->Lines().Clear();
    removed = EventsOf(QAccessible::TextRemoved);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].text, QStringLiteral("Xb\n"));
}

TEST_F(Accessibility, EditsThroughTheEditableTextInterface)
{
    AddLines({"c:\\one", "c:\\two"});
    QAccessibleEditableTextInterface* editable = Interface()->editableTextInterface();
    // Each edit shifts the offsets of the next. Replacing "one" gives "c:\1", the ">" in front
    // moves the break from 4 to 5, and deleting 5 to 6 removes that break and joins the two lines.
    editable->replaceText(3, 6, QStringLiteral("1"));
    editable->insertText(0, QStringLiteral(">"));
    editable->deleteText(5, 6);
    EXPECT_EQ(Saved(), ">c:\\1c:\\two\r\n");
}

} // namespace
