// The view's text: the line list, keyboard editing and the clipboard.

#include "TextEditor.h"

#include "DisplayText.h"
#include "LineBreaks.h"
#include "LineFile.h"
#include "SysUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

constexpr const char* kInsertionError = "RichEdit line insertion error";

bool IsTypedText(const QKeyEvent& Event)
{
    const QString text = Event.text();
    const Qt::KeyboardModifiers modifiers = Event.modifiers();
    if (text.isEmpty() ||
        (modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier))) {
        return false;
    }
    for (const QChar character : text) {
        if (character.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

} // namespace

TextEditor::TextEditor(Observer& Listener) : listener_(Listener) {}

// MaxLength 0 stands for the store's own bound, just under 4 GiB.
void TextEditor::SetMaxLength(int Value)
{
    maxLength_ = Value;
    store_.SetCapacity(maxLength_ > 0 ? static_cast<std::uint64_t>(maxLength_)
                                      : LineStore::kMaxBytes);
}

void TextEditor::Clear()
{
    listener_.AboutToClear();
    ForgetHistory();
    store_.Clear();
    caret_ = anchor_ = TextPos{};
    listener_.TextReplaced();
}

// Runs once per listed entry, so it only stores the line and tells the
// observer, which leaves the screen to its next refresh.
void TextEditor::AppendLine(std::string_view Text)
{
    const TextPos from = store_.End();
    try {
        store_.AppendLine(Text);
    } catch (const std::length_error&) {
        throw EOutOfResources(kInsertionError);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(kInsertionError);
    }
    caret_ = anchor_ = store_.End();
    ForgetHistory();
    listener_.LinesAppended(from);
}

// A last line without text is where the next line will go, not a line yet.
std::size_t TextEditor::ListCount() const
{
    const std::size_t lines = store_.LineCount();
    return store_.LineLength(lines - 1) == 0 ? lines - 1 : lines;
}

// Every line but the last is followed by CR LF; the last is empty unless text
// was typed onto it.
void TextEditor::SaveToFile(const std::string& FileName) const
{
    TLineFileWriter file(FileName);
    std::size_t linesLeft = store_.LineCount();
    store_.ForEachLine([&](std::string_view Line) {
        if (--linesLeft > 0) {
            file.WriteLine(Line);
        } else {
            file.WriteUnterminated(Line);
        }
    });
    file.Close();
}

void TextEditor::MoveCaret(TextPos To, bool Extend)
{
    caret_ = To;
    if (!Extend) {
        anchor_ = caret_;
    }
    listener_.CaretMoved();
}

// Applies whole or not at all: a refused edit leaves text, caret and selection
// as they were.
void TextEditor::ReplaceSelection(std::string_view Bytes)
{
    const TextPos from = SelectionStart();
    const TextPos to = SelectionEnd();
    Edit change{.from = from, .removed = {}, .inserted = {}, .insertedEnd = {}};
    try {
        change.removed = store_.Text(from, to);
        listener_.AboutToEdit();
        caret_ = store_.Replace(from, to, Bytes);
    } catch (const std::length_error&) {
        QApplication::beep();
        return;
    } catch (const std::bad_alloc&) {
        QApplication::beep();
        return;
    }
    // The text's own bytes, line breaks made CR LF, so that undo puts back
    // exactly what is there now.
    try {
        change.inserted = store_.Text(from, caret_);
    } catch (const std::bad_alloc&) {
        // An edit whose bytes cannot be kept cannot be undone, nor can any
        // before it.
        change.removed.clear();
        ForgetHistory();
    }
    change.insertedEnd = caret_;
    anchor_ = caret_;
    listener_.TextEdited(change);
    Record(std::move(change));
}

void TextEditor::Select(TextPos Anchor, TextPos Caret)
{
    anchor_ = Anchor;
    MoveCaret(Caret, true);
}

void TextEditor::ForgetHistory()
{
    // Runs on every append, so it must cost nothing when there is nothing.
    if (!undo_.empty() || !redo_.empty()) {
        undo_.clear();
        redo_.clear();
    }
}

// Characters typed one after the other are undone together, as a word.
void TextEditor::Record(Edit Change)
{
    redo_.clear();
    if (Change.removed.empty() && Change.inserted.empty()) {
        return;
    }
    if (!undo_.empty()) {
        Edit& last = undo_.back();
        const bool typing = Change.removed.empty() && last.removed.empty() &&
                            Change.from == last.insertedEnd &&
                            Change.inserted.find(kLineBreak) == std::string::npos &&
                            last.inserted.find(kLineBreak) == std::string::npos;
        if (typing) {
            last.inserted += Change.inserted;
            last.insertedEnd = Change.insertedEnd;
            return;
        }
    }
    undo_.push_back(std::move(Change));
}

TextEditor::Edit TextEditor::Revert(const Edit& Change)
{
    listener_.AboutToEdit();
    Edit back{.from = Change.from,
              .removed = Change.inserted,
              .inserted = Change.removed,
              .insertedEnd = Change.from};
    back.insertedEnd = store_.Replace(Change.from, Change.insertedEnd, back.inserted);
    caret_ = anchor_ = back.insertedEnd;
    listener_.TextEdited(back);
    return back;
}

bool TextEditor::Undo()
{
    return RevertNewest(undo_, redo_);
}

bool TextEditor::Redo()
{
    return RevertNewest(redo_, undo_);
}

// Takes back the newest edit of From and keeps the edit that redoes it in To;
// a refused edit leaves both histories as they were.
bool TextEditor::RevertNewest(std::vector<Edit>& From, std::vector<Edit>& To)
{
    if (From.empty()) {
        return false;
    }
    try {
        To.reserve(To.size() + 1);
        To.push_back(Revert(From.back()));
        From.pop_back();
    } catch (const std::length_error&) {
        QApplication::beep();
    } catch (const std::bad_alloc&) {
        QApplication::beep();
    }
    return true;
}

bool TextEditor::IsUndoKey(const QKeyEvent& Event)
{
    return Event.matches(QKeySequence::Undo);
}

bool TextEditor::IsRedoKey(const QKeyEvent& Event)
{
    const auto combination = Event.keyCombination();
    return Event.matches(QKeySequence::Redo) ||
           combination == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
           combination == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

void TextEditor::EraseSelection()
{
    if (HasSelection()) {
        ReplaceSelection({});
    }
}

TextPos TextEditor::PreviousPos(TextPos At) const
{
    if (At.column > 0) {
        return {At.line, DisplayText(Line(At.line)).PreviousColumn(At.column)};
    }
    if (At.line > 0) {
        return {At.line - 1, LineLength(At.line - 1)};
    }
    return At;
}

TextPos TextEditor::NextPos(TextPos At) const
{
    const auto line = Line(At.line);
    if (At.column < line.size()) {
        return {At.line, DisplayText(line).NextColumn(At.column)};
    }
    if (At.line + 1 < LineCount()) {
        return {At.line + 1, 0};
    }
    return At;
}

void TextEditor::CopySelection() const
{
    if (!HasSelection()) {
        return;
    }
    QString text = QString::fromUtf8(store_.Text(SelectionStart(), SelectionEnd()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QApplication::clipboard()->setText(text);
}

void TextEditor::Paste()
{
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) {
        ReplaceSelection(text.toUtf8().toStdString());
    }
}

bool TextEditor::HandleKey(const QKeyEvent& Event, RowNavigator& Rows)
{
    if (Event.matches(QKeySequence::SelectAll)) {
        anchor_ = TextPos{};
        MoveCaret(End(), true);
        return true;
    }
    if (Event.matches(QKeySequence::Copy)) {
        CopySelection();
        return true;
    }
    if (Event.matches(QKeySequence::Cut)) {
        CopySelection();
        EraseSelection();
        return true;
    }
    if (Event.matches(QKeySequence::Paste)) {
        Paste();
        return true;
    }
    if (IsUndoKey(Event)) {
        Undo();
        return true;
    }
    if (IsRedoKey(Event)) {
        Redo();
        return true;
    }
    return HandleMovementKey(Event, Rows) || HandleEditingKey(Event);
}

bool TextEditor::HandleMovementKey(const QKeyEvent& Event, RowNavigator& Rows)
{
    const bool extend = Event.modifiers().testFlag(Qt::ShiftModifier);
    const bool wholeText = Event.modifiers().testFlag(Qt::ControlModifier);
    bool vertical = false;
    TextPos target;
    switch (Event.key()) {
    case Qt::Key_Left:
        target = !extend && HasSelection() ? SelectionStart() : PreviousPos(caret_);
        break;
    case Qt::Key_Right:
        target = !extend && HasSelection() ? SelectionEnd() : NextPos(caret_);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const bool up = Event.key() == Qt::Key_Up || Event.key() == Qt::Key_PageUp;
        const bool paging = Event.key() == Qt::Key_PageUp || Event.key() == Qt::Key_PageDown;
        target = Rows.MoveRows(caret_, (up ? -1 : 1) * (paging ? Rows.PageRows() : 1));
        vertical = true;
        break;
    }
    case Qt::Key_Home:
        target = wholeText ? TextPos{} : TextPos{caret_.line, 0};
        break;
    case Qt::Key_End:
        target = wholeText ? End() : TextPos{caret_.line, LineLength(caret_.line)};
        break;
    default:
        return false;
    }
    if (!vertical) {
        Rows.ForgetColumn();
    }
    MoveCaret(target, extend);
    return true;
}

bool TextEditor::HandleEditingKey(const QKeyEvent& Event)
{
    switch (Event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ReplaceSelection(kLineBreak);
        return true;
    case Qt::Key_Backspace:
        if (!HasSelection()) {
            anchor_ = PreviousPos(caret_);
        }
        EraseSelection();
        return true;
    case Qt::Key_Delete:
        if (!HasSelection()) {
            anchor_ = NextPos(caret_);
        }
        EraseSelection();
        return true;
    default:
        break;
    }
    if (!IsTypedText(Event)) {
        return false;
    }
    ReplaceSelection(Event.text().toUtf8().toStdString());
    return true;
}
