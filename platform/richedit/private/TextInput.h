#pragma once

#include "TextEditor.h"

#include <QString>
#include <string_view>

class PrimarySelection;
class QKeyEvent;

// The view's keyboard and clipboard: which keys move the caret, edit, undo and
// reach the clipboard. It turns them into the text's own commands.
class TextInput {
public:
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

    // Ctrl+C and Ctrl+X put the selection on the clipboard through Offers,
    // which makes the text only when a program pastes; without it, at once.
    TextInput(TextEditor& Text, RowNavigator& Rows, PrimarySelection* Offers = nullptr)
        : text_(Text), rows_(Rows), offers_(Offers)
    {
    }

    // Whether the key is one of the view's own while it has the focus,
    // whatever shortcuts the window around it defines.
    static bool IsEditingShortcut(const QKeyEvent& Event);
    // Whether the key was the view's.
    bool HandleKey(const QKeyEvent& Event);
    // The text's bytes as the clipboard and the primary selection get them:
    // read as UTF-8 (a byte that is not stands as U+FFFD), lines broken by LF.
    static QString ClipboardText(std::string_view Bytes);

private:
    bool HandleMovementKey(const QKeyEvent& Event);
    bool HandleEditingKey(const QKeyEvent& Event);
    void CopySelection() const;
    void Paste();

    TextEditor& text_;
    RowNavigator& rows_;
    PrimarySelection* offers_;
};
