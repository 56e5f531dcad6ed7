#pragma once

// The parts of TRichEdit and what ties them: the text tells the screen and the
// tear-off what changed.

#include "LayoutCache.h"
#include "PrimarySelection.h"
#include "RichEdit.h"
#include "RichEditAccessible.h"
#include "TearOff.h"
#include "TextEditor.h"
#include "TextInput.h"
#include "TextViewport.h"
#include "ViewLook.h"

// The view's own line list: appending to it is appending to what is on screen.
class TRichEdit::Strings final : public TStrings {
public:
    explicit Strings(TextEditor& Text) : text_(Text) {}

    void Clear() override { text_.Clear(); }
    void Add(std::string_view Line) override { text_.AppendLine(Line); }
    std::size_t Count() const override { return text_.ListCount(); }

protected:
    void DoSaveToFile(const std::string& FileName, const TFileWait& Wait) const override;

private:
    TextEditor& text_;
};

struct TRichEdit::Impl final : TextEditor::Observer, AccessibleView {
    explicit Impl(TRichEdit& View);

    // After a property, the font, the size or the locale changed.
    void ApplyLook();
    void ConfigureLayouts();
    PaintOptions CurrentPaintOptions() const;
    QString FirstLine() const;

    // TextEditor::Observer
    void AboutToClear() override;
    void TextReplaced() override;
    void LinesAppended(TextPos From) override;
    void AboutToEdit() override;
    void TextEdited(const TextEditor::Edit& Change) override;
    void CaretMoved() override;
    void EditRefused() override;

    // AccessibleView
    TextEditor& Text() override { return text; }
    CharacterIndex& Offsets() override { return access.Offsets(); }
    QRect RectOf(TextPos At) override { return screen.RectOf(At); }
    TextPos HitTest(QPoint Point) override { return screen.HitTest(Point); }
    void ScrollTo(TextPos At) override { screen.ScrollTo(At); }

    TRichEdit& q;
    ViewLook look;
    TextEditor text{*this};
    LayoutCache layouts{text};
    TextViewport screen{q, text, layouts};
    PrimarySelection primary{text};
    TextInput input{text, screen, &primary};
    TearOff tearOff{q, [this] { return FirstLine(); }};
    AccessibleAnnouncer access{q, text};
    AccessibleViewRegistration accessible{q, *this};
    Strings strings{text};
    bool selectingWithMouse = false;
};
