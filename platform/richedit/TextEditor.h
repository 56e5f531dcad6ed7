#pragma once

#include "LineStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QKeyEvent;

// The view's text and its editing: the store, the caret and the selection, the
// line list's appends, typed edits and the clipboard. It knows nothing of the
// screen; it tells its observer what changed, and asks a navigator for the
// moves that depend on how lines wrap.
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

    protected:
        ~Observer() = default;
    };

    // Moves by screen rows, which only the layout knows.
    class RowNavigator {
    public:
        virtual TextPos MoveRows(TextPos From, int Delta) = 0;
        virtual int PageRows() const = 0;
        // A move other than by rows: the next row move starts from the caret's x.
        virtual void ForgetColumn() = 0;

    protected:
        ~RowNavigator() = default;
    };

    explicit TextEditor(Observer& Listener);

    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int Value);

    std::size_t LineCount() const { return store_.LineCount(); }
    // A copy of one line's bytes, without its line break.
    std::string Line(std::size_t Index) const { return store_.LineText(Index); }
    std::size_t LineLength(std::size_t Index) const { return store_.LineLength(Index); }
    TextPos End() const { return store_.End(); }

    // The bytes between two places, lines separated by CR LF.
    std::string TextBetween(TextPos From, TextPos To) const { return store_.Text(From, To); }
    // The bytes of the whole text.
    std::uint64_t ByteCount() const { return store_.ByteCount(); }

    TextPos Caret() const { return caret_; }
    TextPos Anchor() const { return anchor_; }
    bool HasSelection() const { return caret_ != anchor_; }
    TextPos SelectionStart() const { return std::min(caret_, anchor_); }
    TextPos SelectionEnd() const { return std::max(caret_, anchor_); }

    // The line list.
    void Clear();
    void AppendLine(std::string_view Text);
    std::size_t ListCount() const;
    void SaveToFile(const std::string& FileName) const;

    // Editing.
    void MoveCaret(TextPos To, bool Extend);
    void Select(TextPos Anchor, TextPos Caret);
    void ReplaceSelection(std::string_view Bytes);
    bool HandleKey(const QKeyEvent& Event, RowNavigator& Rows);
    // Typed edits only: the walk's appends and a clear are not recorded and
    // forget what was.
    bool Undo();
    bool Redo();
    static bool IsUndoKey(const QKeyEvent& Event);
    static bool IsRedoKey(const QKeyEvent& Event);

private:
    // Replaces what Change inserted with what it removed, and returns the edit
    // that takes this back.
    Edit Revert(const Edit& Change);
    bool RevertNewest(std::vector<Edit>& From, std::vector<Edit>& To);
    void Record(Edit Change);
    void ForgetHistory();
    void EraseSelection();
    TextPos PreviousPos(TextPos At) const;
    TextPos NextPos(TextPos At) const;
    void CopySelection() const;
    void Paste();
    bool HandleMovementKey(const QKeyEvent& Event, RowNavigator& Rows);
    bool HandleEditingKey(const QKeyEvent& Event);

    Observer& listener_;
    LineStore store_;
    int maxLength_ = 0;
    TextPos caret_, anchor_;
    std::vector<Edit> undo_, redo_;
};
