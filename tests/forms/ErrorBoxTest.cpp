/*
 * Checks what the user sees when an exception escapes an event handler: the message with its
 * closing period, the caption, icon and button of the box, and that the program carries on.
 * Dispatch queues a throwing handler and pumps the messages; the answerer passes the modal window
 * that opens to Describe, which records and closes it, so the pump can return and the test can
 * read the record. The button tests reach the same box through a click.
 */
#include "Application.h"
#include "Errors.h"
#include "LabelAndButton.h"
#include "ModalAnswerer.h"
#include "QtPrinters.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct PeriodCase {
    std::string message;
    std::string shown;
};

class ClosingPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(ClosingPeriod, IsAppendedOnlyAfterACharacterSortingAfterThePeriod)
{
    EXPECT_EQ(WithClosingPeriod(GetParam().message), GetParam().shown);
}

// The last character is weighed against the period, 0x2E: '/' is 0x2F and gets one, while '-'
// (0x2D), ',' (0x2C), ')' (0x29), '!' (0x21) and a blank (0x20) do not. A text that ends in a
// period stays as it is, and an empty one stays empty.
INSTANTIATE_TEST_SUITE_P(
    Messages, ClosingPeriod,
    ::testing::Values(PeriodCase{"RichEdit line insertion error", "RichEdit line insertion error."},
                      PeriodCase{"Failed to Save Stream", "Failed to Save Stream."},
                      PeriodCase{"Cannot create file \"/x/y\". ", "Cannot create file \"/x/y\". "},
                      PeriodCase{"Already ends.", "Already ends."}, PeriodCase{"Stop!", "Stop!"},
                      PeriodCase{"a-", "a-"}, PeriodCase{"a,", "a,"}, PeriodCase{"(a)", "(a)"},
                      PeriodCase{"path/", "path/."}, PeriodCase{"Code 5", "Code 5."},
                      PeriodCase{"Сканирую", "Сканирую."}, PeriodCase{"", ""}));

// What an error box showed.
struct TShownBox {
    QString Text;
    QString Caption;
    int Icon = 0;
    int Buttons = 0;
    bool MouseGrabbedWhileShown = false;
};

TShownBox Describe(QWidget& Modal)
{
    TShownBox shown;
    // Read while the window is still open, since the grab matters only during the time the box is
    // shown.
    shown.MouseGrabbedWhileShown = QWidget::mouseGrabber() != nullptr;
    // A modal window of another kind leaves the texts empty and the numbers 0, so the comparisons
    // in the tests fail instead of reading a wrong type.
    if (auto* box = qobject_cast<QMessageBox*>(&Modal)) {
        shown.Text = box->text();
        shown.Caption = box->windowTitle();
        shown.Icon = box->icon();
        shown.Buttons = box->standardButtons();
    }
    // Ends the modal loop; without it the box would wait for a user and the test would hang.
    Modal.close();
    return shown;
}

// Fixture: every modal window that opens is recorded and closed.
class ErrorBox : public ::testing::Test {
protected:
    // Empty until a modal window opens, and overwritten by a later one. Declared before the
    // answerer, whose callback writes to it, so it outlives the answerer.
    std::optional<TShownBox> box;
    TModalAnswerer answerer{[this](QWidget& modal) { box = Describe(modal); }};
    QObject receiver;

    // Queues a handler the way a window message would reach it, then handles it.
    template <class Handler> void Dispatch(Handler handler)
    {
        // Queued, not called directly: the handler has to throw from inside the message dispatch,
        // where the application catches it, and not straight through the test.
        QMetaObject::invokeMethod(&receiver, handler, Qt::QueuedConnection);
        Application->DispatchPendingMessages();
    }
};

struct BoxCase {
    QString message; // thrown in the system's 8-bit encoding, as the system's messages come
    QString text;
};

class ErrorBoxShows : public ErrorBox, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(ErrorBoxShows, TheMessageOfAnExceptionEscapingAHandler)
{
    Dispatch([] { throw Exception(GetParam().message.toLocal8Bit().toStdString()); });

    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, GetParam().text);
    EXPECT_EQ(box->Caption, Application->Title());
    EXPECT_EQ(box->Icon, QMessageBox::Critical);
    EXPECT_EQ(box->Buttons, QMessageBox::Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxShows,
    ::testing::Values(BoxCase{"Failed to Save Stream", "Failed to Save Stream."},
                      BoxCase{"Cannot create file \"/tmp/a\". ", "Cannot create file \"/tmp/a\". "},
                      BoxCase{"Файл занят", "Файл занят."}));

TEST_F(ErrorBox, ProgramCarriesOnAfterTheBox)
{
    Dispatch([] { throw EWriteError("Failed to Save Stream"); });
    bool laterHandlerRan = false;
    Dispatch([&] { laterHandlerRan = true; });

    // Still one box after both dispatches, so the second handler ran without raising another.
    EXPECT_EQ(answerer.Answered(), 1);
    EXPECT_TRUE(laterHandlerRan);
    EXPECT_FALSE(Application->Terminated());
}

TEST_F(ErrorBox, ReleasesAPendingMouseGrabBeforeShowing)
{
    QWidget grabber;
    grabber.show();
    grabber.grabMouse();

    Dispatch([] { throw Exception("Grabbed"); });

    ASSERT_TRUE(box.has_value());
    EXPECT_FALSE(box->MouseGrabbedWhileShown);
    // The grab is not given back to the widget once the box has closed.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// A handler that pumps messages itself has a second handler throw inside that pump. The error must
// be shown there and must not unwind the outer handler, which walkFinished proves by being set
// after the loop.
TEST_F(ErrorBox, ShowsAnErrorRaisedInsideTheWalkersMessageProcessing)
{
    bool walkFinished = false;
    Dispatch([&] {
        bool thrown = false;
        QMetaObject::invokeMethod(
            &receiver,
            [&] {
                // Set before the throw, as nothing behind the throw runs and the outer loop would
                // otherwise never end.
                thrown = true;
                throw EOutOfResources("Cannot carry the text over");
            },
            Qt::QueuedConnection);
        while (!thrown) {
            ProcessMessages();
        }
        walkFinished = true;
    });

    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, "Cannot carry the text over.");
    EXPECT_TRUE(walkFinished);
}

// Fixture: a button on a form whose click handler fails the first time.
class ButtonError : public ErrorBox {
protected:
    QWidget form;
    // Owned by the form as its parent, which deletes it.
    TButton* button = new TButton(&form);
    int clicks = 0;
    bool downWhileShown = true;

    ButtonError()
    {
        button->setText("Scan");
        form.show();
        QObject::connect(button, &TButton::OnClick, [this] {
            // Only the first click throws, so a second one can show that the button still works.
            if (++clicks == 1) {
                throw EFCreateError("Cannot create file \"/x\". No such file or directory");
            }
        });
    }

    // A button clicks on the release of the space key, so both events are needed. sendEvent
    // delivers them at once, without the event queue.
    void TypeSpace()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QApplication::sendEvent(button, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
        QApplication::sendEvent(button, &release);
    }
};

TEST_F(ButtonError, IsShownOnceTheButtonHasHandledTheClickAndTheButtonStillWorks)
{
    TypeSpace();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, "Cannot create file \"/x\". No such file or directory.");
    // An exception that cut the button's own release handling short could leave it drawn as
    // pressed.
    EXPECT_FALSE(button->isDown());

    TypeSpace();
    // The second click reached the handler and added no box to the first.
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(answerer.Answered(), 1);
}

TEST_F(ButtonError, IsShownAtOnceWhenCodeClicksTheButtonOutsideAnyEvent)
{
    // No event is being handled here, so there is no later point to put the box off to; it must
    // have been shown by the time click() returns.
    button->click();

    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, "Cannot create file \"/x\". No such file or directory.");
}

TEST_F(ErrorBox, NamesAnExceptionThatCarriesNoMessage)
{
    // An int has no message to read, so the box falls back on a fixed text.
    Dispatch([] { throw 42; });

    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->Text, "Unknown exception.");
}

} // namespace
