#pragma once

// The parts of TRichEdit and what ties them: the text tells the screen and the
// tear-off what changed.

#include "LayoutCache.h"
#include "RichEdit.h"
#include "TearOff.h"
#include "TextEditor.h"
#include "TextViewport.h"
#include "ViewLook.h"

// The view's own line list: appending to it is appending to what is on screen.
class TRichEdit::Strings final : public TStrings {
public:
    explicit Strings(TextEditor& Text) : text_(Text) {}

    void Clear() override { text_.Clear(); }
    void Add(std::string_view Line) override { text_.AppendLine(Line); }
    std::size_t Count() const override { return text_.ListCount(); }
    void SaveToFile(const std::string& FileName) const override { text_.SaveToFile(FileName); }

private:
    TextEditor& text_;
};

struct TRichEdit::Impl final : TextEditor::Observer {
    explicit Impl(TRichEdit& View);

    // After a property, the font, the size or the locale changed.
    void ApplyLook();
    void ConfigureLayouts();
    PaintOptions CurrentPaintOptions() const;
    QString FirstLine() const;

    // TextEditor::Observer
    void TextReplaced() override;
    void LinesAppended(std::size_t FirstChanged) override;
    void TextEdited() override;
    void CaretMoved() override;

    TRichEdit& q;
    ViewLook look;
    TextEditor text{*this};
    LayoutCache layouts{text};
    TextViewport screen{q, text, layouts};
    TearOff tearOff{q, [this] { return FirstLine(); }};
    Strings strings{text};
    bool selectingWithMouse = false;
};
