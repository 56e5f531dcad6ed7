#include "Application.h"
#include "Form.h"
#include "QtPrinters.h"

#include <QCloseEvent>
#include <gtest/gtest.h>

namespace {

// What a long handler, a walk, saw while it ran.
struct Walk {
    bool terminatedMidway = false;
    bool visibleAfterClose = false;
    bool finished = false;
};

// Runs Handler as the first message of the run loop of a fresh main form.
// The application clears its form references when it ends, after the test has
// returned, so the references the tests hand it are static.
template <class Handler> void RunWith(TForm*& Form, Handler handler)
{
    Application->CreateForm(Form);
    QMetaObject::invokeMethod(Form, handler, Qt::QueuedConnection);
    Application->Run();
}

TEST(RunLoop, ClosingTheMainFormDuringAHandlerEndsTheProgramOnlyAfterItReturns)
{
    static TForm* form = nullptr;
    Walk walk;
    RunWith(form, [&] {
        // The close arrives while the walk processes messages, as a click on
        // the close box would.
        QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
        while (!Application->Terminated()) {
            ProcessMessages();
        }
        walk.terminatedMidway = true;
        walk.visibleAfterClose = form->isVisible();
        for (int entry = 0; entry < 1000; ++entry) {
            ProcessMessages();
        }
        walk.finished = true;
    });

    EXPECT_TRUE(walk.terminatedMidway);
    EXPECT_TRUE(walk.visibleAfterClose);
    EXPECT_TRUE(walk.finished);
}

TEST(RunLoop, ClosingTheMainFormAsksNoQuestionAndKeepsItOnScreen)
{
    static TForm* form = nullptr;
    bool accepted = true;
    RunWith(form, [&] {
        QCloseEvent close;
        QApplication::sendEvent(form, &close);
        accepted = close.isAccepted();
    });

    EXPECT_FALSE(accepted);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(Application->Terminated());
}

// A quit request from the platform (the session ending) would otherwise leave
// every event loop at once.
TEST(RunLoop, AQuitRequestOnlyRecordsTermination)
{
    static TForm* form = nullptr;
    Walk walk;
    RunWith(form, [&] {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(Application, &quit);
        walk.terminatedMidway = Application->Terminated();
        for (int entry = 0; entry < 1000; ++entry) {
            ProcessMessages();
        }
        walk.finished = true;
        Application->Terminate(); // so a failure ends the run instead of hanging it
    });

    EXPECT_TRUE(walk.terminatedMidway);
    EXPECT_TRUE(walk.finished);
}

TEST(RunLoop, TheFirstFormCreatedIsTheMainFormAndRunShowsIt)
{
    static TForm* first = nullptr;
    static TForm* second = nullptr;
    Application->CreateForm(first);
    Application->CreateForm(second);
    bool shownWhenRunning = false;
    QMetaObject::invokeMethod(
        first,
        [&] {
            shownWhenRunning = first->isVisible();
            second->close();
            first->close();
        },
        Qt::QueuedConnection);

    Application->Run();

    EXPECT_EQ(Application->MainForm(), first);
    EXPECT_TRUE(shownWhenRunning);
    EXPECT_FALSE(second->isVisible());
}

} // namespace
