#include "Application.h"

#include "BlockedCloseRequests.h"
#include "Errors.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTranslator>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <utility>

TApplication* Application = nullptr;

namespace {

// Enough for the error box under RLIMIT_AS: the stacks of Qt's painting
// threads should those have ended (1 MiB each since main confines threads'
// memory; a build that does not may give them 8 MiB), and the box's own
// widgets and image. Address space only: the pages are never touched.
constexpr std::size_t kErrorBoxReserve = 20u << 20;
// Errors held while dispatches nest, kept apart from the allocator too.
constexpr std::size_t kHeldErrorRoom = 16;
// How long the pool's tasks are waited for once a handler has returned, in
// milliseconds: ample for a task that has nothing left to do but return.
constexpr int kPoolTasksEnding = 1000;

// The form description names the classic 8-point Windows face, "MS Sans
// Serif", which Linux does not have. DejaVu Sans at 8 points gives the same
// 13-pixel text height at 96 DPI that the form was laid out for; Liberation
// Sans (12 pixels) is the next best.
void SubstituteWindowsFonts()
{
    QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans", "Liberation Sans"});
}

// The program's icon, when it carries one, is every window's icon. Loaded as
// an image: a QIcon made from the resource's name, which has no suffix, would
// ask the MIME database what it holds, and that keeps a descriptor open on the
// database for good.
void UseProgramIcon()
{
    const QString icon = QStringLiteral(":/MAINICON");
    if (QFile::exists(icon)) {
        QApplication::setWindowIcon(QIcon(QPixmap(icon)));
    }
}

// Qt's own texts (the save dialog's, the error box's button) in the user's
// language, from the translations the system carries for Qt. The program's own
// texts are not translated: they are the Russian captions of the form
// description, the same in every language.
void UseSystemTranslationsOfQt(QCoreApplication& App)
{
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        translator->setParent(&App);
        QCoreApplication::installTranslator(translator.release());
    }
}

// Qt fills large areas with the threads of its global pool, and waits for
// ever on a pool thread that the system refused to start, as it does when the
// address space is used up: the window then freezes at its next repaint. What
// can use the address space up is a handler of the program's own (a scan), so
// for as long as one runs the pool's threads are started, while there is
// room, and kept; after it they are ended, and the program at rest holds none
// of them, nor their event dispatchers' descriptors.
class TKeptPaintingThreads {
public:
    TKeptPaintingThreads() : pool_(*QThreadPool::globalInstance()), expiry_(pool_.expiryTimeout())
    {
        pool_.setExpiryTimeout(-1);
        StartAll();
    }
    ~TKeptPaintingThreads()
    {
        pool_.setExpiryTimeout(expiry_);
        // Idle threads wait without a deadline while kept: ending them is
        // the only way to let them go, and Qt ends them only once no task
        // runs. Qt paints on the GUI thread's behalf and waits for its tasks
        // there, so none of its painting runs now; the tasks that held the
        // threads may still be returning after a short handler. Should some
        // other task outlast the wait, the threads stay, and expire as usual
        // once woken for work.
        pool_.waitForDone(kPoolTasksEnding);
    }
    TKeptPaintingThreads(const TKeptPaintingThreads&) = delete;
    TKeptPaintingThreads& operator=(const TKeptPaintingThreads&) = delete;

private:
    // Memory may be short already: the threads there are then do.
    void StartAll() noexcept
    {
        struct TGate {
            QSemaphore started;
            QSemaphore go;
        };
        try {
            const auto gate = std::make_shared<TGate>();
            int started = 0;
            try {
                for (; started < pool_.maxThreadCount(); ++started) {
                    pool_.start([gate] {
                        gate->started.release();
                        gate->go.acquire();
                    });
                }
            } catch (const std::bad_alloc&) {
            }
            // Each task holds its thread until all have one. Should the
            // system refuse one, the others go on after a while with the
            // threads there are.
            gate->started.tryAcquire(started, 2000);
            gate->go.release(started);
        } catch (const std::bad_alloc&) {
        }
    }

    QThreadPool& pool_;
    int expiry_;
};

void ReleaseMouseGrab()
{
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
}

// Counts what is under way of one kind (events being dispatched, handlers
// running), nested ones included.
class TNestingScope {
public:
    explicit TNestingScope(int& Depth) : depth_(Depth) { ++depth_; }
    ~TNestingScope() { --depth_; }
    TNestingScope(const TNestingScope&) = delete;
    TNestingScope& operator=(const TNestingScope&) = delete;

private:
    int& depth_;
};

} // namespace

std::string WithClosingPeriod(std::string Message)
{
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') {
        Message += '.';
    }
    return Message;
}

QString TitleFromExecutable(const QString& ExecutablePath)
{
    const QString fileName = QFileInfo(ExecutablePath).fileName();
    const QString name = fileName.left(fileName.indexOf('.'));
    return name.left(1) + name.mid(1).toLower();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    Application = this;
    // Only Terminate() ends the program; closing windows never does by itself.
    setQuitOnLastWindowClosed(false);
    SubstituteWindowsFonts();
    UseProgramIcon();
    UseSystemTranslationsOfQt(*this);
    title_ = TitleFromExecutable(applicationFilePath().isEmpty() && argc > 0
                                     ? QString::fromLocal8Bit(argv[0])
                                     : applicationFilePath());
    pump_ = std::make_unique<TScopedMessagePump>([this] { DispatchWhenDue(); });
    // Closing the main form asks the program to end even while the save
    // dialog blocks it: the request is kept and acted on like any other.
    blockedCloses_ = std::make_unique<TBlockedCloseRequests>([this] { Terminate(); });
    installNativeEventFilter(blockedCloses_.get());
    heldErrors_.reserve(kHeldErrorRoom);
    // The painting pool itself is made while there is room; its threads only
    // while a handler runs (TKeptPaintingThreads).
    QThreadPool::globalInstance();
    TakeReserve();
}

TApplication::~TApplication()
{
    removeNativeEventFilter(blockedCloses_.get());
    pump_.reset();
    forms_.clear();
    for (const auto& forget : forgetReferences_) {
        forget();
    }
    Application = nullptr;
}

// Everything the application needs is set up by the constructor; the entry
// still calls this first, as every program of its kind does.
void TApplication::Initialize() {}

void TApplication::AdoptForm(std::unique_ptr<QWidget> Form, std::function<void()> ForgetReference)
{
    if (!mainForm_) {
        mainForm_ = Form.get();
        blockedCloses_->Watch(mainForm_);
    }
    forms_.push_back(std::move(Form));
    forgetReferences_.push_back(std::move(ForgetReference));
}

void TApplication::Run()
{
    // The show state a launcher asks for (maximised, minimised) has no
    // counterpart on X11: a window manager applies its own rules.
    if (mainForm_) {
        mainForm_->show();
    }
    if (terminated_) {
        return;
    }
    QEventLoop loop;
    runLoop_ = &loop;
    loop.exec();
    runLoop_ = nullptr;
}

void TApplication::Terminate()
{
    terminated_ = true;
    // Exiting the run loop's own QEventLoop leaves any nested loop (a modal
    // dialog, a handler's ProcessMessages) running; the run loop returns once
    // control is back in it.
    if (runLoop_ != nullptr) {
        runLoop_->exit();
    }
}

void TApplication::DispatchPendingMessages()
{
    processEvents(QEventLoop::AllEvents);
    lastDispatch_ = std::chrono::steady_clock::now();
}

void TApplication::DispatchWhenDue()
{
    if (std::chrono::steady_clock::now() - lastDispatch_ >= pumpInterval_) {
        DispatchPendingMessages();
    }
}

void TApplication::ShowException(std::string_view Message)
{
    const std::string text = WithClosingPeriod(std::string(Message));
    QMessageBox box(QMessageBox::Critical, title_, QString::fromLocal8Bit(text), QMessageBox::Ok);
    box.exec();
}

std::string TApplication::MessageOf(const std::exception_ptr& Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const std::bad_alloc&) {
        return OutOfMemoryMessage();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown exception";
    }
}

void TApplication::HandleException(const std::exception_ptr& Error) noexcept
{
    reserve_.reset();
    try {
        ReleaseMouseGrab();
        ShowException(MessageOf(Error));
    } catch (...) {
        // Not even the box could be shown: the program carries on, and the
        // error is not lost without a trace.
        std::fputs("An error could not be shown in the error box.\n", stderr);
    }
    TakeReserve();
}

void TApplication::TakeReserve() noexcept
{
    if (!reserve_) {
        // Left empty while memory stays short; the next error tries again.
        reserve_.reset(new (std::nothrow) char[kErrorBoxReserve]);
    }
}

void TApplication::RunHandler(const std::function<void()>& Handler)
{
    try {
        const TNestingScope running(handlerDepth_);
        // The outermost handler keeps them; one it runs finds them kept.
        std::optional<TKeptPaintingThreads> painting;
        if (handlerDepth_ == 1) {
            painting.emplace();
        }
        Handler();
    } catch (...) {
        if (dispatchDepth_ == 0 || heldErrors_.size() == heldErrors_.capacity()) {
            // Held errors stay within the room taken at start-up, so holding
            // one never needs memory; past it, one is shown at once.
            HandleException(std::current_exception());
        } else {
            heldErrors_.push_back({std::current_exception(), dispatchDepth_});
        }
    }
}

bool TApplication::notify(QObject* Receiver, QEvent* Event)
{
    // Qt's own worker threads (the file dialog's) deliver events here too; the
    // handlers and their error box belong to the GUI thread alone.
    if (QThread::currentThread() != thread()) {
        return QApplication::notify(Receiver, Event);
    }
    bool handled = false;
    std::exception_ptr escaped;
    {
        const TNestingScope dispatching(dispatchDepth_);
        try {
            handled = QApplication::notify(Receiver, Event);
        } catch (...) {
            escaped = std::current_exception();
        }
    }
    if (escaped) {
        HandleException(escaped);
    }
    while (!heldErrors_.empty() && dispatchDepth_ < heldErrors_.back().depth) {
        const std::exception_ptr error = heldErrors_.back().error;
        heldErrors_.pop_back();
        HandleException(error);
    }
    return handled;
}

bool TApplication::event(QEvent* Event)
{
    // A quit request (from the session or a platform) would otherwise leave
    // every event loop at once, a running handler's included.
    if (Event->type() == QEvent::Quit) {
        Terminate();
        return true;
    }
    return QApplication::event(Event);
}
