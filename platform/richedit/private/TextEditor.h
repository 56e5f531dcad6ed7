#pragma once

#include "LineStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The view's text and its editing: the store, the caret and the selection, the
// line list's appends, edits and their undo. It knows nothing of the keyboard,
// the clipboard, files or how lines are laid out on screen (TextInput turns keys
// into its commands); it tells its observer what changed.
class TextEditor {
public:
    // One typed edit: Removed was taken out at From and Inserted put in its
    // place, ending at InsertedEnd. Both are the text's own bytes (CR LF breaks).
    struct Edit {
        TextPos from;
        std::string removed;
        std::string inserted;
        TextPos insertedEnd;
    };

    class Observer {
    public:
        virtual void AboutToClear() = 0;
        virtual void AboutToEdit() = 0;
        // The whole text was replaced (cleared).
        virtual void TextReplaced() = 0;
        // Lines went in at the end, starting at From (the end before).
        virtual void LinesAppended(TextPos From) = 0;
        // A typed edit changed the text; the caret stands behind it.
        virtual void TextEdited(const Edit& Change) = 0;
        virtual void CaretMoved() = 0;
        // An edit was refused (the text would outgrow its capacity, or memory
        // ran out); the text is as it was.
        virtual void EditRefused() = 0;

    protected:
        ~Observer() = default;
    };

    explicit TextEditor(Observer& Listener);

    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int Value);

    // The text itself, for reading.
    const LineStore& Store() const { return store_; }
    std::size_t LineCount() const { return store_.LineCount(); }
    LineNumber LastLine() const { return store_.End().line; }
    // A copy of one line's bytes, without its line break.
    std::string Line(LineNumber At) const { return store_.LineText(At); }
    // Where the line ends: its length in bytes.
    ByteColumn LineEnd(LineNumber At) const { return ByteColumn{store_.LineLength(At)}; }
    TextPos End() const { return store_.End(); }

    // The bytes between two places, lines separated by CR LF.
    std::string TextBetween(TextPos From, TextPos To) const { return store_.Text(From, To); }
    // The bytes of the whole text.
    std::uint64_t ByteCount() const { return store_.ByteCount(); }
    // Changes with every edit and clear, never with an append: while it stays,
    // the bytes between two places before End() stay, since appends only add
    // behind the end.
    std::uint64_t Revision() const { return revision_; }

    TextPos Caret() const { return caret_; }
    TextPos Anchor() const { return anchor_; }
    bool HasSelection() const { return caret_ != anchor_; }
    TextPos SelectionStart() const { return std::min(caret_, anchor_); }
    TextPos SelectionEnd() const { return std::max(caret_, anchor_); }

    // The line list.
    void Clear();
    void AppendLine(std::string_view Text);
    std::size_t ListCount() const;

    // Editing.
    void MoveCaret(TextPos To, bool Extend);
    void Select(TextPos Anchor, TextPos Caret);
    void SelectAll();
    void ReplaceSelection(std::string_view Bytes);
    void EraseSelection();
    // Takes out the selection, or else the character before (after) the caret.
    void EraseBackward();
    void EraseForward();
    // Typed edits only: the walk's appends and a clear are not recorded and
    // forget what was.
    bool Undo();
    bool Redo();
    // The selected bytes, lines separated by CR LF.
    std::string SelectedText() const { return store_.Text(SelectionStart(), SelectionEnd()); }

    // The place one character before (after) At, across line breaks.
    TextPos PreviousPos(TextPos At) const;
    TextPos NextPos(TextPos At) const;

private:
    // Replaces what Change inserted with what it removed, and returns the edit
    // that takes this back.
    Edit Revert(const Edit& Change);
    bool RevertNewest(std::vector<Edit>& From, std::vector<Edit>& To);
    void Record(Edit Change);
    void ForgetHistory();

    Observer& listener_;
    LineStore store_;
    int maxLength_ = 0;
    TextPos caret_, anchor_;
    std::uint64_t revision_ = 0;
    std::vector<Edit> undo_, redo_;
};
