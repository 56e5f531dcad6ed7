#pragma once

#include "LineStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QKeyEvent;

// The view's text and its editing: the store, the caret and the selection, the
// line list's appends, typed edits and the clipboard. It knows nothing of the
// screen; it tells its observer what changed, and asks a navigator for the
// moves that depend on how lines wrap.
class TextEditor {
public:
    class Observer {
    public:
        // The whole text was replaced (cleared).
        virtual void TextReplaced() = 0;
        // Lines went in at the end; FirstChanged is the first line that differs.
        virtual void LinesAppended(std::size_t FirstChanged) = 0;
        // A typed edit changed the text; the caret stands behind it.
        virtual void TextEdited() = 0;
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

    TextPos Caret() const { return caret_; }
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
    void ReplaceSelection(std::string_view Bytes);
    bool HandleKey(const QKeyEvent& Event, RowNavigator& Rows);

private:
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
};
