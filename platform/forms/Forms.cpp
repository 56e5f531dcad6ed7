#include "Forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <exception>
#include <utility>

TApplication* Application = nullptr;

namespace {

// The design names the classic 8-point Windows face. On Debian, DejaVu Sans at
// 8 points gives the 13-pixel text height the design was laid out for at 96
// DPI; Liberation Sans (12 pixels) is the next best.
void SubstituteDesignFonts()
{
    QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans", "Liberation Sans"});
}

// Long enough to take the dispatcher off the walker's per-entry cost, short
// enough that no key press or repaint waits noticeably.
constexpr auto PumpInterval = std::chrono::milliseconds(1);

// The program's icon, when it carries one, is every window's icon.
void UseProgramIcon()
{
    const QString icon = QStringLiteral(":/MAINICON");
    if (QFile::exists(icon)) {
        QApplication::setWindowIcon(QIcon(icon));
    }
}

void ReleaseMouseGrab()
{
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
}

// Counts the events being dispatched, nested ones included.
class TDispatchScope {
public:
    explicit TDispatchScope(int& Depth) : depth_(Depth) { ++depth_; }
    ~TDispatchScope() { --depth_; }
    TDispatchScope(const TDispatchScope&) = delete;
    TDispatchScope& operator=(const TDispatchScope&) = delete;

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
    SubstituteDesignFonts();
    UseProgramIcon();
    title_ = TitleFromExecutable(applicationFilePath().isEmpty() && argc > 0
                                     ? QString::fromLocal8Bit(argv[0])
                                     : applicationFilePath());
    pump_ = std::make_unique<TScopedMessagePump>([this] { PumpWhenDue(); });
}

TApplication::~TApplication()
{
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

void TApplication::ProcessMessages()
{
    processEvents(QEventLoop::AllEvents);
    lastPump_ = std::chrono::steady_clock::now();
}

void TApplication::PumpWhenDue()
{
    if (std::chrono::steady_clock::now() - lastPump_ >= PumpInterval) {
        ProcessMessages();
    }
}

void TApplication::ShowException(std::string_view Message)
{
    const std::string text = WithClosingPeriod(std::string(Message));
    QMessageBox box(QMessageBox::Critical, title_, QString::fromLocal8Bit(text), QMessageBox::Ok);
    box.exec();
}

void TApplication::HandleException(const std::exception_ptr& Error)
{
    ReleaseMouseGrab();
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& error) {
        ShowException(error.what());
    } catch (...) {
        ShowException("Unknown exception");
    }
}

void TApplication::RunHandler(const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (...) {
        if (dispatchDepth_ == 0) {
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
        const TDispatchScope dispatching(dispatchDepth_);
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

// --- TForm -----------------------------------------------------------------

TForm::TForm(QWidget* Owner) : QWidget(Owner)
{
    // Created here rather than in the initialiser list: adding a child already
    // sends this form events, which must find every member set.
    horzScrollBar_ = new QScrollBar(Qt::Horizontal, this);
    vertScrollBar_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {horzScrollBar_, vertScrollBar_}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setSingleStep(ScrollStep);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, &TForm::OnScroll);
    }
    setColor(color_);
}

TForm::~TForm() = default;

int TForm::Left() const
{
    return pos().x();
}

void TForm::setLeft(int Value)
{
    move(Value, pos().y());
}

int TForm::Top() const
{
    return pos().y();
}

void TForm::setTop(int Value)
{
    move(pos().x(), Value);
}

void TForm::setWidth(int Value)
{
    outerSize_.setWidth(Value);
    FitOuterSize();
}

void TForm::setHeight(int Value)
{
    outerSize_.setHeight(Value);
    FitOuterSize();
}

// The colour goes into the Window role rather than switching the background
// role, which would also switch every child's text to the button-text role.
void TForm::setColor(Graphics::TColor Value)
{
    color_ = Value;
    const QPalette system = QApplication::palette(this);
    QPalette own = palette();
    own.setBrush(QPalette::Window, system.brush(Graphics::PaletteRole(Value)));
    setPalette(own);
}

// The frame is the window manager's: its size is known only once the window
// is on screen, so the client area is fitted again when the frame turns up.
void TForm::FitOuterSize()
{
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(outerSize_.width() >= 0 ? outerSize_.width() - frame.width() : width(),
           outerSize_.height() >= 0 ? outerSize_.height() - frame.height() : height());
}

bool TForm::event(QEvent* Event)
{
    const bool handled = QWidget::event(Event);
    const auto type = Event->type();
    if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) {
        FitOuterSizeToNewFrame();
    }
    return handled;
}

void TForm::FitOuterSizeToNewFrame()
{
    if (frameFitted_ || !outerSize_.isValid() || !isVisible() ||
        frameGeometry().size() == geometry().size()) {
        return;
    }
    frameFitted_ = true;
    FitOuterSize();
}

void TForm::closeEvent(QCloseEvent* Event)
{
    // Closing the main window asks the application to end and leaves the
    // window on screen until it does; other forms just hide.
    if (Application != nullptr && Application->MainForm() == this) {
        Application->Terminate();
        Event->ignore();
        return;
    }
    QWidget::closeEvent(Event);
}

void TForm::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    UpdateScrollRange();
}

void TForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    UpdateScrollRange();
    if (!shownOnce_) {
        shownOnce_ = true;
        FocusFirstControl();
    }
}

// Like a dialog: the first control in tab order holds the focus when the
// window first appears, unless something already took it.
void TForm::FocusFirstControl()
{
    if (focusWidget() != nullptr) {
        return;
    }
    for (QWidget* next = nextInFocusChain(); next != this; next = next->nextInFocusChain()) {
        if (next->isVisibleTo(this) && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) != 0 && next->window() == this) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

std::vector<QWidget*> TForm::Controls() const
{
    std::vector<QWidget*> controls;
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && widget != horzScrollBar_ && widget != vertScrollBar_ &&
            !widget->isWindow() && !widget->isHidden()) {
            controls.push_back(widget);
        }
    }
    return controls;
}

QPoint TForm::ScrollOffset() const
{
    return {horzScrollBar_->value(), vertScrollBar_->value()};
}

QSize TForm::ControlsExtent() const
{
    QSize extent;
    for (const QWidget* control : Controls()) {
        const QRect placed = control->geometry().translated(appliedOffset_);
        extent = extent.expandedTo({placed.x() + placed.width(), placed.y() + placed.height()});
    }
    return extent;
}

void TForm::UpdateScrollRange()
{
    const QSize extent = ControlsExtent();
    const int barHeight = horzScrollBar_->sizeHint().height();
    const int barWidth = vertScrollBar_->sizeHint().width();
    // A bar takes room from the client area, which may call for the other one.
    bool horizontal = extent.width() > width();
    bool vertical = extent.height() > height() - (horizontal ? barHeight : 0);
    horizontal = extent.width() > width() - (vertical ? barWidth : 0);
    const QSize client(width() - (vertical ? barWidth : 0),
                       height() - (horizontal ? barHeight : 0));

    horzScrollBar_->setRange(0, horizontal ? extent.width() - client.width() : 0);
    horzScrollBar_->setPageStep(std::max(client.width(), 1));
    vertScrollBar_->setRange(0, vertical ? extent.height() - client.height() : 0);
    vertScrollBar_->setPageStep(std::max(client.height(), 1));
    PlaceScrollBars(horizontal, vertical);
    OnScroll();
}

void TForm::PlaceScrollBars(bool Horizontal, bool Vertical)
{
    const int barHeight = horzScrollBar_->sizeHint().height();
    const int barWidth = vertScrollBar_->sizeHint().width();
    horzScrollBar_->setGeometry(0, height() - barHeight, width() - (Vertical ? barWidth : 0),
                                barHeight);
    vertScrollBar_->setGeometry(width() - barWidth, 0, barWidth,
                                height() - (Horizontal ? barHeight : 0));
    horzScrollBar_->setVisible(Horizontal);
    vertScrollBar_->setVisible(Vertical);
    horzScrollBar_->raise();
    vertScrollBar_->raise();
}

void TForm::OnScroll()
{
    const QPoint offset = ScrollOffset();
    ScrollControlsBy(appliedOffset_ - offset);
    appliedOffset_ = offset;
}

void TForm::ScrollControlsBy(QPoint Delta)
{
    if (Delta.isNull()) {
        return;
    }
    for (QWidget* control : Controls()) {
        control->move(control->pos() + Delta);
    }
}
