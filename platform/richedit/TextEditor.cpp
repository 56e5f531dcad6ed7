// The view's text: the line list, keyboard editing and the clipboard.

#include "TextEditor.h"

#include "DisplayText.h"
#include "FileStream.h"
#include "SysUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <algorithm>
#include <new>

namespace {

// What MaxLength 0 stands for: just under 4 GiB. It keeps every offset inside
// a chunk within 32 bits, and since a line takes at least its two-byte break,
// every line number within the scroll bar's int range.
constexpr std::uint64_t kDefaultCapacity = (std::uint64_t{1} << 32) - 4;
constexpr const char* kInsertionError = "RichEdit line insertion error";
constexpr std::string_view kLineBreak = "\r\n";

// Typed and pasted line breaks of any convention become the text's CR LF, so
// the size checked against the capacity is the size that goes in.
std::string WithCrLf(std::string_view Bytes)
{
    std::string normal;
    normal.reserve(Bytes.size());
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        if (Bytes[i] == '\r' || Bytes[i] == '\n') {
            normal.append(kLineBreak);
            if (Bytes[i] == '\r' && i + 1 < Bytes.size() && Bytes[i + 1] == '\n') {
                ++i;
            }
        } else {
            normal.push_back(Bytes[i]);
        }
    }
    return normal;
}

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

std::uint64_t TextEditor::Capacity() const
{
    return maxLength_ > 0 ? static_cast<std::uint64_t>(maxLength_) : kDefaultCapacity;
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
    if (store_.ByteCount() + Text.size() + kLineBreak.size() > Capacity()) {
        throw EOutOfResources(kInsertionError);
    }
    const TextPos from = store_.End();
    try {
        store_.AppendLine(Text);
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
    return store_.Line(lines - 1).empty() ? lines - 1 : lines;
}

void TextEditor::SaveToFile(const std::string& FileName) const
{
    TFileStream file(FileName);
    store_.ForEachPiece([&file](std::string_view Piece) { file.Write(Piece); });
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

void TextEditor::Select(TextPos Anchor, TextPos Caret)
{
    anchor_ = Anchor;
    MoveCaret(Caret, true);
}

void TextEditor::ReplaceSelection(std::string_view Bytes)
{
    Edit change{
        .from = SelectionStart(), .removed = {}, .inserted = WithCrLf(Bytes), .insertedEnd = {}};
    const TextPos to = SelectionEnd();
    if (store_.ByteCount() - store_.Distance(change.from, to) + change.inserted.size() >
        Capacity()) {
        QApplication::beep();
        return;
    }
    listener_.AboutToEdit();
    bool erased = false;
    try {
        change.removed = store_.Text(change.from, to);
        if (change.from != to) {
            store_.Erase(change.from, to);
        }
        erased = true;
        caret_ =
            change.inserted.empty() ? change.from : store_.Insert(change.from, change.inserted);
    } catch (const std::bad_alloc&) {
        QApplication::beep();
        caret_ = std::min(change.from, store_.End());
        if (!erased) {
            change.removed.clear();
        }
        change.inserted.clear();
    }
    change.insertedEnd = caret_;
    anchor_ = caret_;
    listener_.TextEdited(change);
    Record(std::move(change));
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
    if (Change.from != Change.insertedEnd) {
        store_.Erase(Change.from, Change.insertedEnd);
    }
    if (!back.inserted.empty()) {
        back.insertedEnd = store_.Insert(Change.from, back.inserted);
    }
    caret_ = anchor_ = back.insertedEnd;
    listener_.TextEdited(back);
    return back;
}

bool TextEditor::Undo()
{
    if (undo_.empty()) {
        return false;
    }
    try {
        redo_.push_back(Revert(undo_.back()));
        undo_.pop_back();
    } catch (const std::bad_alloc&) {
        QApplication::beep();
    }
    return true;
}

bool TextEditor::Redo()
{
    if (redo_.empty()) {
        return false;
    }
    try {
        undo_.push_back(Revert(redo_.back()));
        redo_.pop_back();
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
