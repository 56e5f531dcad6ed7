#include "Unit1.h"

#include "Application.h"
#include "Dialogs.h"
#include "Errors.h"
#include "FormTexts.h"
#include "LabelAndButton.h"
#include "MessagePump.h"
#include "ModalAnswerer.h"
#include "QtPrinters.h"
#include "RichEdit.h"
#ifndef _WIN32
#include "TempTree.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Position first, then size: QRect(192, 107, 459, 293) reads "192,107 459x293".
std::string Text(const QRect& Rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(Rect.x())
        .arg(Rect.y())
        .arg(Rect.width())
        .arg(Rect.height())
        .toStdString();
}

// Compiles only for enums known to Qt's meta-object system, and gives the bare key without its
// scope, such as "crDrag". The plain overloads win over this template for the types they name
// exactly.
template <class Enum> std::string Text(Enum Value)
{
    return QMetaEnum::fromType<Enum>().valueToKey(Value);
}

std::string Text(const QString& Value)
{
    return Value.toStdString();
}
// Needed beside the int overload: for a bool the template would be the better match than a
// promotion to int, and it does not compile for one.
std::string Text(bool Value)
{
    return Value ? "true" : "false";
}
std::string Text(int Value)
{
    return std::to_string(Value);
}
// This is the font asked for, not the face that draws it, so "MS Sans Serif 8pt" is expected even
// where a substitute stands in.
std::string Text(const QFont& Font)
{
    return Text(Font.family()) + " " + Text(Font.pointSize()) + "pt";
}

// The main window as the program shows it.
class MainWindow : public ::testing::Test {
protected:
    TForm1 form;

    // Dispatching here lets what show() has queued be handled before the test body looks at the
    // form.
    MainWindow()
    {
        form.show();
        Application->DispatchPendingMessages();
    }

    // Goes to the form's own focus widget, looked up anew at each call, so it does not depend on
    // the desktop making the window active. Only Space carries text; other keys arrive with an
    // empty one.
    void Press(int Key, QEvent::Type Type = QEvent::KeyPress)
    {
        QKeyEvent event(Type, Key, Qt::NoModifier, Key == Qt::Key_Space ? " " : "");
        QApplication::sendEvent(form.focusWidget(), &event);
    }
    // The release goes to whatever has the focus after the press: a Tab pressed on the button is
    // released on the view.
    void Type(int Key)
    {
        Press(Key, QEvent::KeyPress);
        Press(Key, QEvent::KeyRelease);
    }
    void ResizeClient(QSize Size)
    {
        form.resize(Size);
        Application->DispatchPendingMessages();
    }
};

// The getter takes the form as an argument because the table is built before the form it will
// read.
struct FormValue {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    std::function<std::string(TForm1&)> actual;
    std::string expected;
};

// MainWindow is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class FormDescription : public MainWindow, public ::testing::WithParamInterface<FormValue> {};

TEST_P(FormDescription, GivesTheWindowItsValue)
{
    EXPECT_EQ(GetParam().actual(form), GetParam().expected);
}

std::string ValueName(const ::testing::TestParamInfo<FormValue>& Value)
{
    return Value.param.name;
}

// Every value but the texts, which FormTexts() gives.
std::vector<FormValue> FormValues()
{
    // Label1Place gives the top before the left, the reverse of the rectangles here: "216,0" is
    // the point x 0, y 216.
    std::vector<FormValue> values{
        FormValue{"FormOuterBounds", [](TForm1& f) { return Text(f.frameGeometry()); },
                  "192,107 459x293"},
        FormValue{"FormFont", [](TForm1& f) { return Text(f.font()); }, "MS Sans Serif 8pt"},
#ifndef _WIN32
        // Text heights are the substitute face's (see FontFallsBack... below).
        FormValue{"FormTextHeight", [](TForm1& f) { return Text(f.fontMetrics().height()); }, "13"},
#endif
        FormValue{"FormTextColour",
                  [](TForm1& f) { return Text(f.palette().color(QPalette::WindowText).name()); },
                  "#000000"},
        FormValue{
            "Label1Place",
            [](TForm1& f) { return Text(f.Label1->pos().y()) + "," + Text(f.Label1->pos().x()); },
            "216,0"},
#ifndef _WIN32
        FormValue{"Label1Height", [](TForm1& f) { return Text(f.Label1->height()); }, "13"},
#endif
        FormValue{"Label1Colour",
                  [](TForm1& f) {
                      // Asks for the role the label itself draws its text with, so the check holds
                      // whichever palette role carries the red.
                      return Text(f.Label1->palette().color(f.Label1->foregroundRole()).name());
                  },
                  "#ff0000"},
        FormValue{"Label1Font", [](TForm1& f) { return Text(f.Label1->font()); },
                  "MS Sans Serif 8pt"},
        FormValue{"Button1Bounds", [](TForm1& f) { return Text(f.Button1->geometry()); },
                  "152,232 131x25"},
        FormValue{"Button1Font", [](TForm1& f) { return Text(f.Button1->font()); },
                  "MS Sans Serif 8pt"},
        FormValue{"ViewBounds", [](TForm1& f) { return Text(f.listbox1->geometry()); },
                  "0,0 449x209"},
        FormValue{"ViewFont", [](TForm1& f) { return Text(f.listbox1->font()); },
                  "MS Sans Serif 8pt"},
        FormValue{"ViewCursor", [](TForm1& f) { return Text(f.listbox1->Cursor()); }, "crDrag"},
        FormValue{"ViewBevelInner", [](TForm1& f) { return Text(f.listbox1->BevelInner()); },
                  "bvLowered"},
        FormValue{"ViewBevelOuter", [](TForm1& f) { return Text(f.listbox1->BevelOuter()); },
                  "bvNone"},
        FormValue{"ViewBevelKind", [](TForm1& f) { return Text(f.listbox1->BevelKind()); },
                  "bkFlat"},
        FormValue{"ViewBiDiMode", [](TForm1& f) { return Text(f.listbox1->BiDiMode()); },
                  "bdRightToLeft"},
        FormValue{"ViewColour", [](TForm1& f) { return Text(f.listbox1->Color()); }, "clBtnFace"},
        FormValue{"ViewDragKind", [](TForm1& f) { return Text(f.listbox1->DragKind()); }, "dkDock"},
        FormValue{"ViewDragMode", [](TForm1& f) { return Text(f.listbox1->DragMode()); },
                  "dmAutomatic"},
        FormValue{"ViewHideSelection", [](TForm1& f) { return Text(f.listbox1->HideSelection()); },
                  "false"},
        FormValue{"ViewPlainText", [](TForm1& f) { return Text(f.listbox1->PlainText()); }, "true"},
        FormValue{"ViewScrollBars", [](TForm1& f) { return Text(f.listbox1->ScrollBars()); },
                  "ssBoth"},
        FormValue{"ViewMaxLength", [](TForm1& f) { return Text(f.listbox1->MaxLength()); }, "0"},
        FormValue{"ViewWordWrap", [](TForm1& f) { return Text(f.listbox1->WordWrap()); }, "true"},
        FormValue{"SaveDialogFileName", [](TForm1& f) { return Text(f.SaveDialog1->FileName()); },
                  "Trelvik.txt"},
        FormValue{"SaveDialogNotShown", [](TForm1& f) { return Text(f.SaveDialog1->isVisible()); },
                  "false"},
        FormValue{"Icon",
                  [](TForm1& f) { return Text(f.windowIcon().pixmap(48, 48).size().width()); },
                  "48"}};
    for (const FormText& text : FormTexts()) {
        // The getter is captured by copy: the vector from FormTexts() is gone after the loop,
        // while the tests call this much later. Both sides compare as UTF-8.
        values.push_back(FormValue{text.name,
                                   [actual = text.actual](TForm1& f) { return Text(actual(f)); },
                                   text.expected});
    }
    return values;
}

INSTANTIATE_TEST_SUITE_P(Values, FormDescription, ::testing::ValuesIn(FormValues()), ValueName);

// What the user sees around the controls is the button face, not the usual
// window background; a palette where the two differ tells them apart.
TEST(FormColour, IsTheButtonFaceWhereNoControlStands)
{
    // The palette belongs to the whole application, so the old one is kept and set again before
    // the checks; later tests then see the usual colours.
    const QPalette system = QApplication::palette();
    QPalette distinct = system;
    distinct.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
    distinct.setColor(QPalette::Window, QColor(0xfe, 0xdc, 0xba));
    QApplication::setPalette(distinct);
    QColor rightOfTheButton;
    QColor belowTheLabel;
    {
        // Built only after the palette is changed and destroyed before it is restored; just the
        // two sampled colours outlive the block.
        TForm1 form;
        form.show();
        const QImage shown = form.grab().toImage();
        // x 400 lies past the button's right edge (152 + 131 = 283), and y 240 below the view,
        // which ends at 209.
        rightOfTheButton = shown.pixelColor(400, 240);
        // Left of the button, which starts at x 152, and below the label, whose top is 216 and
        // whose text is about 13 high.
        belowTheLabel = shown.pixelColor(100, 250);
    }
    QApplication::setPalette(system);

    EXPECT_EQ(rightOfTheButton.name(), "#123456");
    EXPECT_EQ(belowTheLabel.name(), "#123456");
}

// Where the system has no "MS Sans Serif". Windows has it; the offscreen
// platform there (the tests under Wine) draws with FreeType from a folder of
// fonts and does not take the substitutes, so it has no face to measure.
#ifndef _WIN32
TEST_F(MainWindow, FontFallsBackToAFaceWithTheFormsTextHeight)
{
    // QFontInfo tells the face really used, where form.font() would only repeat the name asked
    // for.
    EXPECT_EQ(QFontInfo(form.font()).family(), "DejaVu Sans");
    EXPECT_EQ(form.fontMetrics().height(), form.TextHeight());
}
#endif

// Two Tabs come back to the button, so the button and the view are the only stops.
TEST_F(MainWindow, ButtonHoldsTheFocusAtStartAndTabGoesToTheView)
{
    EXPECT_EQ(form.focusWidget(), form.Button1);

    Type(Qt::Key_Tab);
    EXPECT_EQ(form.focusWidget(), form.listbox1);

    Type(Qt::Key_Tab);
    EXPECT_EQ(form.focusWidget(), form.Button1);
}

TEST_F(MainWindow, ButtonsClickRunsButton1Click)
{
    // Taking the binding away shows it was there.
    EXPECT_TRUE(QObject::disconnect(form.Button1, SIGNAL(OnClick()), &form, SLOT(Button1Click())));
    // Connecting by name is resolved at run time and returns false if the signal or slot does not
    // exist, so this checks the signatures as well as restoring the binding.
    EXPECT_TRUE(QObject::connect(form.Button1, SIGNAL(OnClick()), &form, SLOT(Button1Click())));
}

// Disabling the button must not hand its focus to the view, where a second
// Enter or any key would be typed into the listing.
TEST_F(MainWindow, DisablingTheFocusedButtonLeavesTheFocusWithTheFormUntilTheUserMovesIt)
{
    ASSERT_EQ(form.focusWidget(), form.Button1);

    form.Button1->setEnabled(false);
    EXPECT_EQ(form.focusWidget(), &form);

    // Enabling the button again must not pull the focus back either; only the user's Tab does, and
    // from the form it reaches the button first.
    form.Button1->setEnabled(true);
    EXPECT_EQ(form.focusWidget(), &form);

    Type(Qt::Key_Tab);
    EXPECT_EQ(form.focusWidget(), form.Button1);
}

// The scan below needs a small tree as drive C:, which on Windows is the
// system's own drive (the end-to-end run under Wine scans that one).
#ifndef _WIN32
std::string ReadAll(const QString& FileName)
{
    // The marker tells a missing file from an empty one. Without the Text flag the CR LF pairs
    // stay as they are on disk.
    QFile file(FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(unreadable)";
}

// Keys go where the keyboard sends them while the window is active: to the
// window's focus, a control or the form itself.
void TypeOnTheKeyboard(QWidget& Window, const QString& Keys)
{
    // The focus is looked up for each step, as a key may move it. Return and Space are included
    // because they would click a focused button as well as edit a focused text.
    QTest::keyClicks(Window.focusWidget(), Keys);
    QTest::keyClick(Window.focusWidget(), Qt::Key_Return);
    QTest::keyClick(Window.focusWidget(), Qt::Key_Space);
}

TEST_F(MainWindow, KeysPressedDuringAScanReachNeitherTheListingNorTheButton)
{
    QTemporaryDir drive;
    // A directory of its own for the output, so that the listing file does not turn up in the
    // scanned tree.
    QTemporaryDir out;
    ASSERT_TRUE(QDir(drive.path()).mkpath("A/B"));
    QFile(drive.filePath("y.log")).open(QIODevice::WriteOnly);
    // Held in an optional so that it can be ended right after the scan, ahead of the end of the
    // test.
    std::optional<testtree::ScopedDriveC> driveC(std::in_place,
                                                 QFile::encodeName(drive.path()).toStdString());
    const QString listingFile = out.filePath("listing.txt");
    int dialogs = 0;
    const TModalAnswerer answerer([&](QWidget& Modal) {
        ++dialogs;
        // The cast to a reference throws if another kind of modal window opens. "fileNameEdit" is
        // the name field of Qt's own file dialog, not of a native one.
        auto& dialog = dynamic_cast<QFileDialog&>(Modal);
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        name->setText(listingFile);
        QTest::keyClick(name, Qt::Key_Return);
    });
    // Typed from the walk's first message call, which the paced pump may
    // otherwise spend before a timer of the test's is due.
    bool typed = false;
    const TScopedMessagePump typist([&] {
        // A disabled button is the sign that the scan is running. The flag is set before typing,
        // so a pump call made while typing cannot type again.
        if (!typed && !form.Button1->isEnabled()) {
            typed = true;
            TypeOnTheKeyboard(form, "x");
        }
        // This pump takes the place of the usual one, so it must still dispatch on every call.
        Application->DispatchPendingMessages();
    });

    // Starts the scan by a key on the focused button. The test relies on the scan, dialog
    // included, being over when this returns, since the drive is released next.
    QTest::keyClick(form.focusWidget(), Qt::Key_Return);
    driveC.reset();

    ASSERT_TRUE(typed);
    // Had the keys reached the listing, an "x", an extra line break or a space would show up here.
    const std::string expected = "c:\\A\\\r\nc:\\A\\B\\\r\nc:\\y.log\r\n";
    EXPECT_EQ(ReadAll(listingFile), expected);

    // Afterwards Enter neither edits the listing nor starts a scan.
    TypeOnTheKeyboard(form, "z");
    // A second scan would have asked for a file name again and raised the count to 2.
    EXPECT_EQ(dialogs, 1);
    const QString viewNow = out.filePath("view-now.txt");
    // Saved afresh to another file, since the first one could not show an edit made to the view
    // after the scan.
    form.listbox1->Lines().SaveToFile(QFile::encodeName(viewNow).toStdString());
    EXPECT_EQ(ReadAll(viewNow), expected);
}
#endif

struct ClickKey {
    const char* name;
    int key;
};

class KeyOnTheButton : public MainWindow, public ::testing::WithParamInterface<ClickKey> {};

TEST_P(KeyOnTheButton, RightAfterStartClicksIt)
{
    // Button1Click itself opens a modal dialog; counting the clicks suffices
    // once the click is known to be bound to it (above).
    QObject::disconnect(form.Button1, SIGNAL(OnClick()), &form, SLOT(Button1Click()));
    int clicks = 0;
    QObject::connect(form.Button1, &TButton::OnClick, [&] { ++clicks; });

    // Sends press and release, and exactly one click must come of the pair, whichever of the two
    // triggers it.
    Type(GetParam().key);

    EXPECT_EQ(clicks, 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyOnTheButton,
                         ::testing::Values(ClickKey{"Enter", Qt::Key_Return},
                                           ClickKey{"KeypadEnter", Qt::Key_Enter},
                                           ClickKey{"Space", Qt::Key_Space}),
                         [](const auto& key) { return std::string(key.param.name); });

// The two flags say which scroll bars must show at this client size.
struct ClientSize {
    const char* name;
    QSize client;
    bool horizontal, vertical;
};

class Resizing : public MainWindow, public ::testing::WithParamInterface<ClientSize> {};

TEST_P(Resizing, KeepsEveryControlInPlaceAndScrollsBelowTheExtent)
{
    ResizeClient(GetParam().client);

    // Geometry is compared with fixed numbers at every size: controls neither stretch nor move
    // when the client grows or shrinks.
    EXPECT_EQ(form.listbox1->geometry(), QRect(0, 0, 449, 209));
    EXPECT_EQ(form.Label1->pos(), QPoint(0, 216));
    EXPECT_EQ(form.Button1->geometry(), QRect(152, 232, 131, 25));
    EXPECT_EQ(form.HorzScrollBar()->isVisibleTo(&form), GetParam().horizontal);
    EXPECT_EQ(form.VertScrollBar()->isVisibleTo(&form), GetParam().vertical);
}

// The extent is 449 by 257: the view's right edge and the button's bottom, 232 + 25. A bar is due
// only where the client is smaller, so 300 by 400 needs just the horizontal one and the exact
// extent needs none.
INSTANTIATE_TEST_SUITE_P(ClientSizes, Resizing,
                         ::testing::Values(ClientSize{"AsDescribed", {451, 259}, false, false},
                                           ClientSize{"Enlarged", {900, 700}, false, false},
                                           ClientSize{"ExactlyTheExtent", {449, 257}, false, false},
                                           ClientSize{"Narrow", {300, 400}, true, false},
                                           ClientSize{"Low", {600, 150}, false, true},
                                           ClientSize{"Small", {100, 100}, true, true}),
                         [](const auto& size) { return std::string(size.param.name); });

// The global position is taken once, before the press, so both events carry the same place even if
// the target moves in between. The release names no held button, as Qt reports the state after the
// event.
void Click(QWidget& Target, QPoint At)
{
    const QPointF local(At);
    const QPointF global(Target.mapToGlobal(At));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&Target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&Target, &release);
}

TEST_F(MainWindow, OnceTheViewIsTornOffOnlyTheLabelAndTheButtonNeedRoom)
{
    // Narrower than the view's 449 but wider than the button's right edge at 283, so the
    // horizontal bar must show now and go once the view no longer counts.
    const QSize client(300, 270);
    ResizeClient(client);
    ASSERT_TRUE(form.HorzScrollBar()->isVisibleTo(&form));

    Click(*form.listbox1->viewport(), {20, 20});
    ASSERT_TRUE(form.listbox1->IsFloating());

    // 283 is 152 + 131 and 257 is 232 + 25, both from the button; a client of 300 by 270 holds
    // them without bars.
    EXPECT_EQ(form.ControlsExtent(), QSize(283, 257));
    EXPECT_FALSE(form.HorzScrollBar()->isVisibleTo(&form));
    EXPECT_FALSE(form.VertScrollBar()->isVisibleTo(&form));
    EXPECT_EQ(form.Button1->geometry(), QRect(152, 232, 131, 25));
}

// An error box that opens while the button is still held on the view ends the
// tear-off: the box gets the keyboard, and the later release floats nothing.
TEST_F(MainWindow, ErrorBoxCancelsATearOffInProgress)
{
    // Pressed without a release, which leaves the tear-off half done, with the view holding the
    // keyboard grab.
    QTest::mousePress(form.listbox1->viewport(), Qt::LeftButton, {}, {20, 20});
    ASSERT_EQ(QWidget::keyboardGrabber(), form.listbox1);

    // Starts as the view, not null, so the later check for null passes only if the answerer has
    // really run and found no grabber.
    QWidget* keyboardGrabberUnderTheBox = form.listbox1;
    const TModalAnswerer answerer([&](QWidget& Box) {
        keyboardGrabberUnderTheBox = QWidget::keyboardGrabber();
        Box.close();
    });
    // Thrown while the event loop delivers the timer, so the error has to travel the application's
    // own path to an error box rather than reach this test.
    QTimer::singleShot(0, [] { throw EWriteError("Failed to Save Stream"); });
    // Gives the box up to about a second, 100 turns of 10 ms, and stops as soon as it is answered.
    for (int turn = 0; turn < 100 && answerer.Answered() == 0; ++turn) {
        QTest::qWait(10);
    }
    ASSERT_EQ(answerer.Answered(), 1);
    EXPECT_EQ(keyboardGrabberUnderTheBox, nullptr);

    // A press and release at this same spot floats the view in the test above; here the release
    // must find nothing left to finish.
    QTest::mouseRelease(form.listbox1->viewport(), Qt::LeftButton, {}, {20, 20});
    EXPECT_FALSE(form.listbox1->IsFloating());
}

} // namespace
