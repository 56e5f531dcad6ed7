#include "Form.h"

#include "Application.h"
#include "ScreenFit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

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
    // Its controls stand where the form description puts them in every
    // language: a right-to-left translation of Qt's dialogs must not mirror
    // this window.
    setLayoutDirection(Qt::LeftToRight);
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

// Qt moves the focus of a control being disabled on to the next control, so a
// key meant for the disabled button would land in the view. Here the form
// itself keeps it: no control has the focus until the user gives it one.
bool TForm::focusNextPrevChild(bool Next)
{
    QWidget* focused = focusWidget();
    if (focused != nullptr && focused != this && !focused->isEnabled()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(Next);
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

// Placed before the system window exists, so that it is created in place, the
// same way as a position given by Left and Top: moved later, a window under
// some window managers lands with its client area, not its frame, there.
void TForm::setVisible(bool Visible)
{
    if (Visible && !testAttribute(Qt::WA_WState_Created)) {
        KeepOnScreen();
    }
    QWidget::setVisible(Visible);
}

// The form opens where its Left and Top put it; where that place would leave
// part of it off the screen (a high scale factor, a small monitor) it is moved
// into the screen's free area instead, so its caption and close box can be
// reached. The frame is not known yet: the outer size stands for it.
void TForm::KeepOnScreen()
{
    const QRect frame(pos(), outerSize_.isValid() ? outerSize_ : frameGeometry().size());
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> areas;
    for (const QScreen* screen : screens) {
        areas.push_back(screen->geometry());
    }
    const qsizetype index = ScreenIndexFor(frame, areas);
    if (index < 0) {
        return;
    }
    const QPoint inside = PositionInside(frame, screens[index]->availableGeometry());
    if (inside != frame.topLeft()) {
        move(inside);
    }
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
