#include "RichEdit.h"

#include "RichEditImpl.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

// Often enough that a growing listing looks live, rarely enough that painting
// costs next to nothing against the appends.
constexpr int kRefreshIntervalMs = 16;

} // namespace

TRichEdit::Impl::Impl(TRichEdit& View) : q(View)
{
    refreshTimer.setSingleShot(true);
    refreshTimer.setInterval(kRefreshIntervalMs);
    refreshTimer.setTimerType(Qt::CoarseTimer);
    QObject::connect(&refreshTimer, &QTimer::timeout, &q, [this] { RefreshNow(); });
}

TRichEdit::TRichEdit(QWidget* parent)
    : QAbstractScrollArea(parent), d_(std::make_unique<Impl>(*this))
{
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    d_->ApplyLook();
}

TRichEdit::~TRichEdit()
{
    if (d_->dragging) {
        d_->EndDrag();
    }
}

TStrings& TRichEdit::Lines()
{
    return d_->strings;
}

int TRichEdit::MaxLength() const
{
    return d_->maxLength;
}
void TRichEdit::setMaxLength(int Value)
{
    d_->maxLength = Value;
}
bool TRichEdit::PlainText() const
{
    return d_->plainText;
}
void TRichEdit::setPlainText(bool Value)
{
    d_->plainText = Value;
}
bool TRichEdit::HideSelection() const
{
    return d_->hideSelection;
}
void TRichEdit::setHideSelection(bool Value)
{
    d_->hideSelection = Value;
    viewport()->update();
}
bool TRichEdit::WordWrap() const
{
    return d_->wordWrap;
}
void TRichEdit::setWordWrap(bool Value)
{
    d_->wordWrap = Value;
    d_->ForgetLayouts();
    d_->ApplyLook();
}
TRichEdit::TScrollStyle TRichEdit::ScrollBars() const
{
    return d_->scrollBars;
}
void TRichEdit::setScrollBars(TScrollStyle Value)
{
    d_->scrollBars = Value;
    d_->ApplyLook();
}
TRichEdit::TBiDiMode TRichEdit::BiDiMode() const
{
    return d_->biDiMode;
}
void TRichEdit::setBiDiMode(TBiDiMode Value)
{
    d_->biDiMode = Value;
    d_->ApplyDirection();
}
TRichEdit::TBevelCut TRichEdit::BevelInner() const
{
    return d_->bevelInner;
}
void TRichEdit::setBevelInner(TBevelCut Value)
{
    d_->bevelInner = Value;
    d_->ApplyLook();
}
TRichEdit::TBevelCut TRichEdit::BevelOuter() const
{
    return d_->bevelOuter;
}
void TRichEdit::setBevelOuter(TBevelCut Value)
{
    d_->bevelOuter = Value;
    d_->ApplyLook();
}
TRichEdit::TBevelKind TRichEdit::BevelKind() const
{
    return d_->bevelKind;
}
void TRichEdit::setBevelKind(TBevelKind Value)
{
    d_->bevelKind = Value;
    d_->ApplyLook();
}
TRichEdit::TDragKind TRichEdit::DragKind() const
{
    return d_->dragKind;
}
void TRichEdit::setDragKind(TDragKind Value)
{
    d_->dragKind = Value;
    d_->ApplyLook();
}
TRichEdit::TDragMode TRichEdit::DragMode() const
{
    return d_->dragMode;
}
void TRichEdit::setDragMode(TDragMode Value)
{
    d_->dragMode = Value;
    d_->ApplyLook();
}
TRichEdit::TCursor TRichEdit::Cursor() const
{
    return d_->cursor;
}
void TRichEdit::setCursor(TCursor Value)
{
    d_->cursor = Value;
    d_->ApplyLook();
}
Graphics::TColor TRichEdit::Color() const
{
    return d_->color;
}
void TRichEdit::setColor(Graphics::TColor Value)
{
    d_->color = Value;
    viewport()->update();
}

bool TRichEdit::IsFloating() const
{
    return !d_->floating.isNull();
}

bool TRichEdit::event(QEvent* Event)
{
    if (Event->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the view while it has the focus, whatever
        // shortcuts the window around it defines.
        auto* key = static_cast<QKeyEvent*>(Event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
            (d_->dragging && key->key() == Qt::Key_Escape)) {
            Event->accept();
            return true;
        }
    }
    const bool handled = QAbstractScrollArea::event(Event);
    if (Event->type() == QEvent::Paint) {
        d_->PaintBorder();
    }
    return handled;
}

void TRichEdit::paintEvent(QPaintEvent* Event)
{
    QPainter painter(viewport());
    d_->Paint(painter, Event->rect());
}

void TRichEdit::resizeEvent(QResizeEvent* /*Event*/)
{
    if (viewport()->width() != d_->laidOutWidth) {
        d_->ForgetLayouts();
    }
    d_->RefreshNow();
}

void TRichEdit::showEvent(QShowEvent* Event)
{
    QAbstractScrollArea::showEvent(Event);
    d_->RefreshNow();
}

void TRichEdit::changeEvent(QEvent* Event)
{
    QAbstractScrollArea::changeEvent(Event);
    switch (Event->type()) {
    case QEvent::FontChange:
        d_->ForgetLayouts();
        d_->RefreshNow();
        break;
    case QEvent::LocaleChange:
        d_->ApplyDirection();
        break;
    case QEvent::PaletteChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

void TRichEdit::scrollContentsBy(int /*Dx*/, int Dy)
{
    if (Dy != 0 && !d_->settingTop) {
        d_->topLine = static_cast<std::size_t>(verticalScrollBar()->value());
        d_->topRow = 0;
    }
    viewport()->update();
}

bool TRichEdit::eventFilter(QObject* Watched, QEvent* Event)
{
    if (d_->dragging && Watched == window() && Event->type() == QEvent::WindowBlocked) {
        d_->CancelDrag();
    }
    return QAbstractScrollArea::eventFilter(Watched, Event);
}

void TRichEdit::keyPressEvent(QKeyEvent* Event)
{
    if (d_->dragging) {
        if (Event->key() == Qt::Key_Escape) {
            d_->CancelDrag();
        }
        return;
    }
    if (!d_->HandleKey(Event)) {
        QAbstractScrollArea::keyPressEvent(Event);
    }
}

void TRichEdit::inputMethodEvent(QInputMethodEvent* Event)
{
    if (!Event->commitString().isEmpty()) {
        d_->ReplaceSelection(Event->commitString().toUtf8().toStdString());
    }
    Event->accept();
}

QVariant TRichEdit::inputMethodQuery(Qt::InputMethodQuery Query) const
{
    switch (Query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return d_->CaretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return QVariant::fromValue(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(Query);
    }
}

void TRichEdit::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton) {
        return;
    }
    if (d_->dragMode == dmAutomatic) {
        // The press belongs to the drag; the text never sees it.
        if (d_->dragKind == dkDock) {
            d_->BeginDrag(Event->position());
        }
        return;
    }
    d_->MoveCaret(d_->HitTest(Event->position()), Event->modifiers().testFlag(Qt::ShiftModifier));
    d_->selectingWithMouse = true;
}

void TRichEdit::mouseDoubleClickEvent(QMouseEvent* Event)
{
    mousePressEvent(Event);
}

void TRichEdit::mouseMoveEvent(QMouseEvent* Event)
{
    if (d_->dragging) {
        // A release that went elsewhere (a grab taken by another program)
        // must not leave the drag, and its keyboard grab, running.
        if (!Event->buttons().testFlag(Qt::LeftButton)) {
            d_->CancelDrag();
            return;
        }
        d_->FollowDrag(Event->globalPosition().toPoint());
    } else if (d_->selectingWithMouse) {
        d_->MoveCaret(d_->HitTest(Event->position()), true);
    }
}

void TRichEdit::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton) {
        return;
    }
    d_->selectingWithMouse = false;
    if (d_->dragging) {
        d_->FinishDrag(Event->globalPosition().toPoint());
    }
}

void TRichEdit::focusInEvent(QFocusEvent* Event)
{
    QAbstractScrollArea::focusInEvent(Event);
    d_->RestartBlink();
}

void TRichEdit::focusOutEvent(QFocusEvent* Event)
{
    QAbstractScrollArea::focusOutEvent(Event);
    d_->blinkTimer.stop();
    viewport()->update();
}

void TRichEdit::timerEvent(QTimerEvent* Event)
{
    if (Event->timerId() == d_->blinkTimer.timerId()) {
        d_->caretOn = !d_->caretOn;
        viewport()->update(d_->CaretRect());
        return;
    }
    QAbstractScrollArea::timerEvent(Event);
}
