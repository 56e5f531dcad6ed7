#pragma once

// A text's observer for tests that drive a TextEditor without a view: before
// an edit or a clear it runs what the view runs then (the offers keeping
// their text), here whatever the test gives it; the other notices go nowhere.

#include "TextEditor.h"

#include <functional>

class KeepingObserver final : public TextEditor::Observer {
public:
    void AboutToClear() override { Keep(); }
    void AboutToEdit() override { Keep(); }
    void TextReplaced() override {}
    void LinesAppended(TextPos /*From*/) override {}
    void TextEdited(const TextEditor::Edit& /*Change*/) override {}
    void CaretMoved() override {}
    void EditRefused() override {}

    // Run before every edit and clear; nothing when empty.
    std::function<void()> keep;

private:
    void Keep()
    {
        if (keep) {
            keep();
        }
    }
};
