#pragma once

#include "Graphics.h"
#include "Messages.h"

#include <QApplication>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QEventLoop;
class QScrollBar;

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
    // thread, also from inside ProcessMessages().
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Handles every message pending now and returns without waiting for more.
    void ProcessMessages();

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
    void HandleException(const std::exception_ptr& Error);
    // What the walker's ProcessMessages() reaches: skips the dispatcher when it
    // ran moments ago, so a walk of millions of entries does not pay for a
    // dispatcher pass per entry.
    void PumpWhenDue();

    QString title_;
    bool terminated_ = false;
    QEventLoop* runLoop_ = nullptr;
    QPointer<QWidget> mainForm_;
    std::chrono::steady_clock::time_point lastPump_{};
    int dispatchDepth_ = 0;
    // Errors raised by guarded handlers, each with the dispatch depth at which
    // it was raised; each is shown once that dispatch has finished.
    struct THeldError {
        std::exception_ptr error;
        int depth = 0;
    };
    std::vector<THeldError> heldErrors_;
    // Declared after everything the forms might touch while they are destroyed.
    std::vector<std::unique_ptr<QWidget>> forms_;
    std::vector<std::function<void()>> forgetReferences_;
    std::unique_ptr<TScopedMessagePump> pump_;
};

// The one application object, set while it exists.
extern TApplication* Application;

// The form base: a top-level window whose controls are placed at fixed
// positions (no layouts), which scrolls its own contents in steps of 8 pixels
// whenever its client area is smaller than the extent of its visible controls.
// The properties carry the form description's values: Left and Top are the
// frame's screen position, Width and Height its outer size, frame included.
class TForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(Graphics::TColor Color READ Color WRITE setColor)
    Q_PROPERTY(bool OldCreateOrder READ OldCreateOrder WRITE setOldCreateOrder)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE setPixelsPerInch)
    Q_PROPERTY(int TextHeight READ TextHeight WRITE setTextHeight)

public:
    static constexpr int ScrollStep = 8;

    explicit TForm(QWidget* Owner = nullptr);
    ~TForm() override;

    int Left() const;
    void setLeft(int Value);
    int Top() const;
    void setTop(int Value);
    int Width() const { return frameGeometry().width(); }
    void setWidth(int Value);
    int Height() const { return frameGeometry().height(); }
    void setHeight(int Value);
    Graphics::TColor Color() const { return color_; }
    void setColor(Graphics::TColor Value);
    // Kept from the form description. Creation order has no meaning here, and
    // the design resolution and text height are not used to rescale anything:
    // Qt's high-DPI scaling keeps the proportions on other screens.
    bool OldCreateOrder() const { return oldCreateOrder_; }
    void setOldCreateOrder(bool Value) { oldCreateOrder_ = Value; }
    int PixelsPerInch() const { return pixelsPerInch_; }
    void setPixelsPerInch(int Value) { pixelsPerInch_ = Value; }
    int TextHeight() const { return textHeight_; }
    void setTextHeight(int Value) { textHeight_ = Value; }

    QScrollBar* HorzScrollBar() const { return horzScrollBar_; }
    QScrollBar* VertScrollBar() const { return vertScrollBar_; }
    // The right and bottom edges of the visible controls, unscrolled.
    QSize ControlsExtent() const;

public slots:
    // Recomputes the extent and the scroll bars; called on every resize, and
    // by the form when a control leaves it.
    void UpdateScrollRange();

protected:
    bool event(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    std::vector<QWidget*> Controls() const;
    QPoint ScrollOffset() const;
    void ScrollControlsBy(QPoint Delta);
    void OnScroll();
    void PlaceScrollBars(bool Horizontal, bool Vertical);
    void FitOuterSize();
    void FitOuterSizeToNewFrame();
    void FocusFirstControl();

    QScrollBar* horzScrollBar_ = nullptr;
    QScrollBar* vertScrollBar_ = nullptr;
    QPoint appliedOffset_;
    // The outer size asked for, fitted again once the frame is known.
    QSize outerSize_;
    bool frameFitted_ = false;
    bool shownOnce_ = false;
    Graphics::TColor color_ = Graphics::clBtnFace;
    bool oldCreateOrder_ = false;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
};
