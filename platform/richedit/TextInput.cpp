// Keys and the clipboard, turned into the text's commands.

#include "TextInput.h"

#include "PrimarySelection.h"

#include "LineBreaks.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace {

bool IsTypedText(const QKeyEvent& Event)
{
    const QString text = Event.text();
    const Qt::KeyboardModifiers modifiers = Event.modifiers();
    // Ctrl alone marks a shortcut, but Ctrl with Alt passes, because AltGr arrives as that pair on
    // Windows and types characters such as @.
    if (text.isEmpty() ||
        (modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier))) {
        return false;
    }
    for (const QChar character : text) {
        // One control character rejects the whole text, so Esc and Tab insert nothing.
        if (character.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

bool IsUndoKey(const QKeyEvent& Event)
{
    return Event.matches(QKeySequence::Undo);
}

bool IsRedoKey(const QKeyEvent& Event)
{
    // The platform's own redo binding differs between systems, so Ctrl+Y and Ctrl+Shift+Z are
    // accepted besides it.
    const auto combination = Event.keyCombination();
    return Event.matches(QKeySequence::Redo) ||
           combination == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
           combination == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

} // namespace

bool TextInput::IsEditingShortcut(const QKeyEvent& Event)
{
    return Event.matches(QKeySequence::Copy) || Event.matches(QKeySequence::Cut) ||
           Event.matches(QKeySequence::Paste) || Event.matches(QKeySequence::SelectAll) ||
           IsUndoKey(Event) || IsRedoKey(Event);
}

bool TextInput::HandleKey(const QKeyEvent& Event)
{
    if (Event.matches(QKeySequence::SelectAll)) {
        text_.SelectAll();
        return true;
    }
    if (Event.matches(QKeySequence::Copy)) {
        CopySelection();
        return true;
    }
    if (Event.matches(QKeySequence::Cut)) {
        // The copy must come first, as it reads the selection that the next step erases.
        CopySelection();
        text_.EraseSelection();
        return true;
    }
    if (Event.matches(QKeySequence::Paste)) {
        Paste();
        return true;
    }
    if (IsUndoKey(Event)) {
        text_.Undo();
        return true;
    }
    if (IsRedoKey(Event)) {
        text_.Redo();
        return true;
    }
    return HandleMovementKey(Event) || HandleEditingKey(Event);
}

bool TextInput::HandleMovementKey(const QKeyEvent& Event)
{
    const bool extend = Event.modifiers().testFlag(Qt::ShiftModifier);
    const bool wholeText = Event.modifiers().testFlag(Qt::ControlModifier);
    const TextPos caret = text_.Caret();
    // Without Shift, Left and Right on a selection go to its edge instead of stepping: with
    // columns 2 to 5 selected, Left lands on 2 and Right on 5.
    const bool collapse = !extend && text_.HasSelection();
    bool vertical = false;
    TextPos target;
    switch (Event.key()) {
    case Qt::Key_Left:
        target = collapse ? text_.SelectionStart() : text_.PreviousPos(caret);
        break;
    case Qt::Key_Right:
        target = collapse ? text_.SelectionEnd() : text_.NextPos(caret);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const bool up = Event.key() == Qt::Key_Up || Event.key() == Qt::Key_PageUp;
        const bool paging = Event.key() == Qt::Key_PageUp || Event.key() == Qt::Key_PageDown;
        // The sign is the direction: with PageRows() at 9, PageUp moves by -9 and Down by 1.
        target = rows_.MoveRows(caret, (up ? -1 : 1) * (paging ? rows_.PageRows() : 1));
        vertical = true;
        break;
    }
    case Qt::Key_Home:
        target = wholeText ? TextPos{} : TextPos{caret.line, ByteColumn{0}};
        break;
    case Qt::Key_End:
        target = wholeText ? text_.End() : TextPos{caret.line, text_.LineEnd(caret.line)};
        break;
    default:
        return false;
    }
    // Row moves keep the remembered x, so that passing through a short line does not lose the
    // column; a sideways move makes it stale.
    if (!vertical) {
        rows_.ForgetColumn();
    }
    text_.MoveCaret(target, extend);
    return true;
}

bool TextInput::HandleEditingKey(const QKeyEvent& Event)
{
    switch (Event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        text_.ReplaceSelection(kLineBreak);
        return true;
    case Qt::Key_Backspace:
        text_.EraseBackward();
        return true;
    case Qt::Key_Delete:
        text_.EraseForward();
        return true;
    default:
        break;
    }
    // Return, Backspace and Delete are handled above because their text is a control character,
    // which this test turns away.
    if (!IsTypedText(Event)) {
        return false;
    }
    text_.ReplaceSelection(Event.text().toUtf8().toStdString());
    return true;
}

QString TextInput::ClipboardText(std::string_view Bytes)
{
    QString text = QString::fromUtf8(Bytes);
    // The text keeps its breaks as CR LF; the clipboard gets plain LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

void TextInput::CopySelection() const
{
    // When set, offers_ takes over the whole copy, and the selection is not checked here first.
    if (offers_ != nullptr) {
        offers_->Copy();
        return;
    }
    if (text_.HasSelection()) {
        QApplication::clipboard()->setText(ClipboardText(text_.SelectedText()));
    }
}

void TextInput::Paste()
{
    const QString text = QApplication::clipboard()->text();
    // A clipboard without text, holding just an image for instance, must leave the selection
    // alone; replacing it with nothing would erase it.
    if (!text.isEmpty()) {
        text_.ReplaceSelection(text.toUtf8().toStdString());
    }
}
