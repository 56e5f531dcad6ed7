// The view's text: the line list, edits and their undo.

#include "TextEditor.h"

#include "DisplayText.h"
#include "Errors.h"
#include "LineBreaks.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

constexpr const char* kInsertionError = "RichEdit line insertion error";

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
    ++revision_;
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
    return store_.End().column == ByteColumn{0} ? lines - 1 : lines;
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
        ++revision_;
    } catch (const std::length_error&) {
        listener_.EditRefused();
        return;
    } catch (const std::bad_alloc&) {
        listener_.EditRefused();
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
    ++revision_;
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
        listener_.EditRefused();
    } catch (const std::bad_alloc&) {
        listener_.EditRefused();
    }
    return true;
}

void TextEditor::EraseSelection()
{
    if (HasSelection()) {
        ReplaceSelection({});
    }
}

void TextEditor::EraseBackward()
{
    if (!HasSelection()) {
        anchor_ = PreviousPos(caret_);
    }
    EraseSelection();
}

void TextEditor::EraseForward()
{
    if (!HasSelection()) {
        anchor_ = NextPos(caret_);
    }
    EraseSelection();
}

void TextEditor::SelectAll()
{
    anchor_ = TextPos{};
    MoveCaret(End(), true);
}

TextPos TextEditor::PreviousPos(TextPos At) const
{
    if (At.column > ByteColumn{0}) {
        return {At.line, DisplayText(Line(At.line)).PreviousColumn(At.column)};
    }
    if (At.line > LineNumber{0}) {
        const LineNumber previous = At.line - 1;
        return {previous, LineEnd(previous)};
    }
    return At;
}

TextPos TextEditor::NextPos(TextPos At) const
{
    const auto line = Line(At.line);
    if (At.column.Get() < line.size()) {
        return {At.line, DisplayText(line).NextColumn(At.column)};
    }
    if (At.line < LastLine()) {
        return {At.line + 1, ByteColumn{0}};
    }
    return At;
}
