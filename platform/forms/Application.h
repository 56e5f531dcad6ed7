#pragma once

#include "MessagePump.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QEventLoop;
class TBlockedCloseRequests;

// The error box's text: the message, with a period appended when its last
// character sorts after the period (so "Done!" and a message ending in a space
// stay as they are). Bytes compare unsigned, so any non-ASCII ending gets one.
std::string WithClosingPeriod(std::string Message);

// The title every program gets from its executable: the file name without its
// folder and without anything from its first period on, every character after
// the first in lower case ("/opt/TRELVIK.EXE" -> "Trelvik").
QString TitleFromExecutable(const QString& ExecutablePath);

// The application object: one per program, reachable through `Application`.
// It owns the forms it creates, runs the message loop until Terminate(), and
// shows whatever exception escapes an event handler in its standard error box,
// after which the program carries on.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize();

    // Creates a form owned by the application and stores it in Reference
    // (which is reset when the application ends). The first form created is
    // the main form: Run() shows it, closing it ends the program.
    template <class TFormClass> void CreateForm(TFormClass*& Reference)
    {
        auto form = std::make_unique<TFormClass>(nullptr);
        Reference = form.get();
        AdoptForm(std::move(form), [&Reference] { Reference = nullptr; });
    }

    // Shows the main form and handles messages until Terminate() has been
    // called and the handler that called it has returned.
    void Run();
    // Only records the request; Run() acts on it once the running handler,
    // however long, is back in the loop. Safe to call from anywhere on the GUI
    // thread, also from inside a message pump.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Handles every message pending now and returns without waiting for more,
    // however recently it last ran. Long work calls the paced ProcessMessages()
    // of MessagePump.h instead.
    void DispatchPendingMessages();

    // The paced pump dispatches at most once per interval. A benchmark sets
    // other intervals to compare them; the program keeps the default.
    void SetPumpInterval(std::chrono::microseconds Interval) { pumpInterval_ = Interval; }

    QWidget* MainForm() const { return mainForm_.data(); }
    const QString& Title() const { return title_; }

    // The standard error box: modal, the title as caption, the error icon and
    // one OK button.
    void ShowException(std::string_view Message);

    // Runs an event handler of the program's own. An error it raises while an
    // event is being dispatched is held until the dispatch of that event has
    // returned and then shown, so it never unwinds through Qt's frames; outside
    // any dispatch (code calling a handler itself) it is shown at once.
    void RunHandler(const std::function<void()>& Handler);

    bool notify(QObject* Receiver, QEvent* Event) override;

protected:
    bool event(QEvent* Event) override;

private:
    void AdoptForm(std::unique_ptr<QWidget> Form, std::function<void()> ForgetReference);
    // The error box's text for an error: its message, the system's text for
    // running out of memory when it is std::bad_alloc.
    static std::string MessageOf(const std::exception_ptr& Error);
    // Shows Error in the error box; never throws, so that no error, not even
    // one of the box itself, leaves the event loop.
    void HandleException(const std::exception_ptr& Error) noexcept;
    void TakeReserve() noexcept;
    // What the walker's ProcessMessages() reaches: skips the dispatcher when it
    // ran less than a pump interval ago, so a walk of millions of entries does
    // not pay for a dispatcher pass per entry.
    void DispatchWhenDue();

    QString title_;
    bool terminated_ = false;
    QEventLoop* runLoop_ = nullptr;
    QPointer<QWidget> mainForm_;
    // One display frame: input and repaints wait at most a frame more than
    // they would between walks, and the walker pays for a dispatcher pass only
    // once a frame rather than once a millisecond, which a long walk feels in
    // its time (bench/pump compares intervals; docs/performance.md).
    std::chrono::microseconds pumpInterval_ = std::chrono::microseconds(16'667);
    std::chrono::steady_clock::time_point lastDispatch_{};
    int dispatchDepth_ = 0;
    int handlerDepth_ = 0;
    // Errors raised by guarded handlers, each with the dispatch depth at which
    // it was raised; each is shown once that dispatch has finished.
    struct THeldError {
        std::exception_ptr error;
        int depth = 0;
    };
    std::vector<THeldError> heldErrors_;
    // Memory kept back for the error box: an error may mean that none is left,
    // and the box needs some of its own (its widgets, its window's image, a
    // thread or two of Qt's painting). Handed back just before the box is
    // built and taken again after it.
    std::unique_ptr<char[]> reserve_;
    // Declared after everything the forms might touch while they are destroyed.
    std::vector<std::unique_ptr<QWidget>> forms_;
    std::vector<std::function<void()>> forgetReferences_;
    std::unique_ptr<TScopedMessagePump> pump_;
    std::unique_ptr<TBlockedCloseRequests> blockedCloses_;
};

// The one application object, set while it exists.
extern TApplication* Application;
