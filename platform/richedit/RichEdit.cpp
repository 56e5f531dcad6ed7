/*
 * Joins a scrolling, editable text view out of the parts held by Impl. Qt's events arrive in the
 * widget's overrides, which pass them to the text, the screen, the key input or the tear-off drag.
 * Impl's handlers for changes to the text and caret then bring accessibility, the layout cache,
 * the offered selection and the screen up to date. Handlers named AboutTo must run while the old
 * bytes are still there, and layouts must be dropped before the screen asks for them again. Most
 * property setters store into the look and then apply it.
 */
#include "RichEdit.h"

#include "RichEditImpl.h"

#include "LineFile.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

// Every line but the last is followed by CR LF; the last is empty unless text
// was typed onto it.
void TRichEdit::Strings::DoSaveToFile(const std::string& FileName, const TFileWait& Wait) const
{
    // The store feeds its lines to the writer that SaveLines supplies, so the text is not joined
    // into one string here first.
    SaveLines(FileName, Wait, text_.LineCount(), TLastLine::Unterminated,
              [&](const auto& Write) { text_.Store().ForEachLine(Write); });
}

TRichEdit::Impl::Impl(TRichEdit& View) : q(View)
{
    // The callback captures this, so the Impl must stay at one address; the view holds it through
    // a unique_ptr.
    screen.SetAfterRefresh([this] { access.Refreshed(); });
}

void TRichEdit::Impl::ApplyLook()
{
    // The look goes first, because borders and scroll bars can change the viewport width that
    // ConfigureLayouts reads.
    look.Apply(q);
    ConfigureLayouts();
}

// Cheap to call when in doubt: the cache compares the settings and forgets its layouts only if one
// differs. A viewport going from 600 by 400 to 600 by 500 keeps them all; one going to 580 wide
// drops them all.
void TRichEdit::Impl::ConfigureLayouts()
{
    layouts.Configure(LayoutSettings{.font = q.font(),
                                     .width = q.viewport()->width(),
                                     .rowHeight = screen.RowHeight(),
                                     .wordWrap = look.wordWrap,
                                     .rightToLeft = look.RightToLeft(q)});
}

PaintOptions TRichEdit::Impl::CurrentPaintOptions() const
{
    return PaintOptions{.background = look.Background(q),
                        .selectionWithoutFocus = !look.hideSelection,
                        .caretAllowed = !tearOff.Dragging()};
}

QString TRichEdit::Impl::FirstLine() const
{
    return DisplayText(text.Line(LineNumber{0})).Text();
}

void TRichEdit::Impl::AboutToClear()
{
    // Copied text is only a range and a revision until it is kept, and it can be kept only while
    // that revision is current. After the clear, the clipboard would have nothing to offer.
    primary.KeepCopiedText();
    primary.KeepPastesInProgress();
    access.AboutToClear();
}

void TRichEdit::Impl::TextReplaced()
{
    access.TextReplaced();
    layouts.Forget();
    // Forget leaves the widest width alone, so a new text needs this reset or it would keep the
    // old text's width.
    layouts.ResetWidest();
    screen.ForgetColumn();
    screen.ScrollToStart();
    tearOff.UpdateCaption();
    screen.ScheduleRefresh();
}

void TRichEdit::Impl::LinesAppended(TextPos From)
{
    layouts.ForgetFrom(From.line);
    access.LinesAppended(From);
    screen.ForgetColumn();
    screen.RevealCaret();
    // Scheduled rather than immediate, so that a run of appends need not redraw the screen for
    // each line.
    screen.ScheduleRefresh();
}

// The same duty as before a clear: the copied text and any paste still being read must get their
// bytes before the edit alters them.
void TRichEdit::Impl::AboutToEdit()
{
    primary.KeepCopiedText();
    primary.KeepPastesInProgress();
    access.AboutToEdit();
}

void TRichEdit::Impl::TextEdited(const TextEditor::Edit& Change)
{
    access.TextEdited(Change);
    // Lines before the edit are as they were; a long one is not laid out again.
    layouts.ForgetFrom(Change.from.line);
    screen.ForgetColumn();
    screen.RevealCaret();
    screen.RefreshNow();
    screen.RestartBlink();
}

void TRichEdit::Impl::EditRefused()
{
    QApplication::beep();
}

// A selection is only ever made by moving the caret (edits and appends leave
// none), so every one is offered from here; a scan's appends never pass by.
void TRichEdit::Impl::CaretMoved()
{
    access.CaretMoved();
    // Does nothing without a selection, so moving the caret plainly leaves the last offered
    // selection in place.
    primary.Offer();
    screen.RevealCaret();
    screen.RefreshNow();
    screen.RestartBlink();
}

TRichEdit::TRichEdit(QWidget* parent)
    : QAbstractScrollArea(parent), d_(std::make_unique<Impl>(*this))
{
    // A static local, so the factory is installed once per process, by the first view made.
    static const bool accessibilityInstalled = [] {
        QAccessible::installFactory(&CreateRichEditAccessible);
        return true;
    }();
    Q_UNUSED(accessibilityInstalled);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setAutoFillBackground(false);
    // Qt no longer erases the viewport before painting, so Paint has to cover the whole of the
    // area it is given.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    d_->ApplyLook();
}

TRichEdit::~TRichEdit()
{
    // Done here, while the view and its parts are still whole; d_ is destroyed after this body.
    if (d_->tearOff.Dragging()) {
        d_->tearOff.CancelDrag();
    }
}

TStrings& TRichEdit::Lines()
{
    return d_->strings;
}

int TRichEdit::MaxLength() const
{
    return d_->text.MaxLength();
}
void TRichEdit::setMaxLength(int Value)
{
    d_->text.SetMaxLength(Value);
}
bool TRichEdit::PlainText() const
{
    return d_->look.plainText;
}
void TRichEdit::setPlainText(bool Value)
{
    d_->look.plainText = Value;
}
bool TRichEdit::HideSelection() const
{
    return d_->look.hideSelection;
}
void TRichEdit::setHideSelection(bool Value)
{
    d_->look.hideSelection = Value;
    // The flag is read afresh at each paint, so a repaint is enough and the layouts stay.
    viewport()->update();
}
bool TRichEdit::WordWrap() const
{
    return d_->look.wordWrap;
}
void TRichEdit::setWordWrap(bool Value)
{
    d_->look.wordWrap = Value;
    // Wrapping is part of the layout settings, so a changed value also drops every cached layout.
    d_->ApplyLook();
}
TRichEdit::TScrollStyle TRichEdit::ScrollBars() const
{
    return d_->look.scrollBars;
}
void TRichEdit::setScrollBars(TScrollStyle Value)
{
    d_->look.scrollBars = Value;
    d_->ApplyLook();
}
TRichEdit::TBiDiMode TRichEdit::BiDiMode() const
{
    return d_->look.biDiMode;
}
void TRichEdit::setBiDiMode(TBiDiMode Value)
{
    d_->look.biDiMode = Value;
    d_->look.ApplyDirection(*this);
    d_->ConfigureLayouts();
}
TRichEdit::TBevelCut TRichEdit::BevelInner() const
{
    return d_->look.bevelInner;
}
void TRichEdit::setBevelInner(TBevelCut Value)
{
    d_->look.bevelInner = Value;
    d_->ApplyLook();
}
TRichEdit::TBevelCut TRichEdit::BevelOuter() const
{
    return d_->look.bevelOuter;
}
void TRichEdit::setBevelOuter(TBevelCut Value)
{
    d_->look.bevelOuter = Value;
    d_->ApplyLook();
}
TRichEdit::TBevelKind TRichEdit::BevelKind() const
{
    return d_->look.bevelKind;
}
void TRichEdit::setBevelKind(TBevelKind Value)
{
    d_->look.bevelKind = Value;
    d_->ApplyLook();
}
TRichEdit::TDragKind TRichEdit::DragKind() const
{
    return d_->look.dragKind;
}
void TRichEdit::setDragKind(TDragKind Value)
{
    d_->look.dragKind = Value;
    d_->ApplyLook();
}
TRichEdit::TDragMode TRichEdit::DragMode() const
{
    return d_->look.dragMode;
}
void TRichEdit::setDragMode(TDragMode Value)
{
    d_->look.dragMode = Value;
    d_->ApplyLook();
}
TRichEdit::TCursor TRichEdit::Cursor() const
{
    return d_->look.cursor;
}
void TRichEdit::setCursor(TCursor Value)
{
    d_->look.cursor = Value;
    d_->ApplyLook();
}
Graphics::TColor TRichEdit::Color() const
{
    return d_->look.color;
}
void TRichEdit::setColor(Graphics::TColor Value)
{
    d_->look.color = Value;
    viewport()->update();
}

bool TRichEdit::IsFloating() const
{
    return d_->tearOff.IsFloating();
}

bool TRichEdit::event(QEvent* Event)
{
    if (Event->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the view while it has the focus, whatever
        // shortcuts the window around it defines.
        auto* key = static_cast<QKeyEvent*>(Event);
        // Accepting the override makes Qt send the key on as an ordinary key press. Escape is
        // claimed only during a drag; at other times the window's own shortcuts may have it.
        if (TextInput::IsEditingShortcut(*key) ||
            (d_->tearOff.Dragging() && key->key() == Qt::Key_Escape)) {
            Event->accept();
            return true;
        }
    }
    const bool handled = QAbstractScrollArea::event(Event);
    // This is the paint of the frame around the viewport; the viewport's own goes to paintEvent.
    // The border comes after the base class has painted, so that it lies on top.
    if (Event->type() == QEvent::Paint) {
        d_->look.PaintBorder(*this);
    }
    return handled;
}

void TRichEdit::paintEvent(QPaintEvent* Event)
{
    QPainter painter(viewport());
    d_->screen.Paint(painter, Event->rect(), d_->CurrentPaintOptions());
}

void TRichEdit::resizeEvent(QResizeEvent* /*Event*/)
{
    // The new width must reach the cache before the refresh, which would otherwise use rows
    // wrapped for the old one.
    d_->ConfigureLayouts();
    d_->screen.RefreshNow();
}

void TRichEdit::showEvent(QShowEvent* Event)
{
    QAbstractScrollArea::showEvent(Event);
    d_->screen.RefreshNow();
}

void TRichEdit::changeEvent(QEvent* Event)
{
    QAbstractScrollArea::changeEvent(Event);
    switch (Event->type()) {
    case QEvent::FontChange:
        d_->ConfigureLayouts();
        d_->screen.RefreshNow();
        break;
    case QEvent::LocaleChange:
        d_->look.ApplyDirection(*this);
        d_->ConfigureLayouts();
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
    if (Dy != 0) {
        // Passes the scroll bar's absolute value rather than the step, so the screen cannot drift
        // from the bar. A sideways move only repaints.
        d_->screen.ScrolledTo(verticalScrollBar()->value());
    }
    viewport()->update();
}

bool TRichEdit::eventFilter(QObject* Watched, QEvent* Event)
{
    // A modal dialog now blocks the window, so the release that would end the drag may never
    // arrive here.
    if (d_->tearOff.Dragging() && Watched == window() && Event->type() == QEvent::WindowBlocked) {
        d_->tearOff.CancelDrag();
    }
    return QAbstractScrollArea::eventFilter(Watched, Event);
}

void TRichEdit::keyPressEvent(QKeyEvent* Event)
{
    // While a drag runs, every key is swallowed and only Escape acts, so typing cannot change the
    // text under it.
    if (d_->tearOff.Dragging()) {
        if (Event->key() == Qt::Key_Escape) {
            d_->tearOff.CancelDrag();
        }
        return;
    }
    if (!d_->input.HandleKey(*Event)) {
        QAbstractScrollArea::keyPressEvent(Event);
    }
}

void TRichEdit::inputMethodEvent(QInputMethodEvent* Event)
{
    // Only committed text goes in, as UTF-8 in place of the selection; an event that carries just
    // a composition leaves the text alone.
    if (!Event->commitString().isEmpty()) {
        d_->text.ReplaceSelection(Event->commitString().toUtf8().toStdString());
    }
    Event->accept();
}

QVariant TRichEdit::inputMethodQuery(Qt::InputMethodQuery Query) const
{
    switch (Query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // The caret is measured in the viewport, but Qt expects the widget's coordinates: with the
        // viewport at (2, 2), a caret at x 10 is reported at 12.
        return d_->screen.CaretRect().translated(viewport()->pos());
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
    if (d_->look.dragMode == dmAutomatic) {
        // The press belongs to the drag; the text never sees it.
        if (d_->look.dragKind == dkDock) {
            d_->tearOff.BeginDrag(Event->position());
        }
        // With any other drag kind the press is dropped too: the caret stays and no mouse
        // selection begins.
        return;
    }
    d_->text.MoveCaret(d_->screen.HitTest(Event->position()),
                       Event->modifiers().testFlag(Qt::ShiftModifier));
    d_->selectingWithMouse = true;
}

void TRichEdit::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // Qt sends the second press of a double click as this event alone, so without the call that
    // press would be lost.
    mousePressEvent(Event);
}

void TRichEdit::mouseMoveEvent(QMouseEvent* Event)
{
    if (d_->tearOff.Dragging()) {
        // A release that went elsewhere (a grab taken by another program)
        // must not leave the drag, and its keyboard grab, running.
        if (!Event->buttons().testFlag(Qt::LeftButton)) {
            d_->tearOff.CancelDrag();
            return;
        }
        d_->tearOff.FollowDrag(Event->globalPosition().toPoint());
    } else if (d_->selectingWithMouse) {
        // Passing true extends the selection from where the press put its start, as Shift does for
        // a click.
        d_->text.MoveCaret(d_->screen.HitTest(Event->position()), true);
    }
}

void TRichEdit::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton) {
        return;
    }
    d_->selectingWithMouse = false;
    if (d_->tearOff.Dragging()) {
        d_->tearOff.FinishDrag(Event->globalPosition().toPoint());
    }
}

void TRichEdit::focusInEvent(QFocusEvent* Event)
{
    QAbstractScrollArea::focusInEvent(Event);
    d_->screen.RestartBlink();
}

void TRichEdit::focusOutEvent(QFocusEvent* Event)
{
    QAbstractScrollArea::focusOutEvent(Event);
    d_->screen.StopBlink();
}

void TRichEdit::timerEvent(QTimerEvent* Event)
{
    // Blink answers false for a timer that is not the caret's, and the base class then gets the
    // event.
    if (!d_->screen.Blink(Event->timerId())) {
        QAbstractScrollArea::timerEvent(Event);
    }
}
