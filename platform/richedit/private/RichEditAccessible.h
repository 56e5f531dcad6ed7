#pragma once

#include "CharacterIndex.h"
#include "TextEditor.h"

#include <QString>
#include <optional>
#include <string_view>

class QAccessibleInterface;
class QObject;
class QPoint;
class QRect;
class TRichEdit;

// What the view's accessible side reads and drives, given to it by the view:
// the text, the offsets screen readers count in, and where text is on screen.
class AccessibleView {
public:
    virtual TextEditor& Text() = 0;
    virtual CharacterIndex& Offsets() = 0;
    // In the viewport's coordinates.
    virtual QRect RectOf(TextPos At) = 0;
    virtual TextPos HitTest(QPoint Point) = 0;
    virtual void ScrollTo(TextPos At) = 0;

protected:
    ~AccessibleView() = default;
};

// Gives the accessibility factory, which is handed nothing but the widget,
// the view's AccessibleView for as long as the object lives.
class AccessibleViewRegistration {
public:
    AccessibleViewRegistration(const TRichEdit& View, AccessibleView& Parts);
    ~AccessibleViewRegistration();
    AccessibleViewRegistration(const AccessibleViewRegistration&) = delete;
    AccessibleViewRegistration& operator=(const AccessibleViewRegistration&) = delete;

private:
    const TRichEdit& view_;
};

// The accessibility factory for TRichEdit, installed by the view itself.
QAccessibleInterface* CreateRichEditAccessible(const QString& ClassName, QObject* Object);

// Tells assistive technology what changed in the text. Nothing is computed
// while no screen reader listens; while one does, a walk's appends are told
// once per refresh as one insertion, never line by line.
class AccessibleAnnouncer {
public:
    AccessibleAnnouncer(TRichEdit& View, const TextEditor& Text);

    CharacterIndex& Offsets() { return offsets_; }

    void AboutToClear();
    void TextReplaced();
    void LinesAppended(TextPos From);
    void AboutToEdit();
    void TextEdited(const TextEditor::Edit& Change);
    void CaretMoved();
    // The screen caught up with the text: announce what was appended since.
    void Refreshed();

private:
    // Whether anything was announced.
    bool AnnounceAppends();
    void AnnounceCaret();

    TRichEdit& view_;
    const TextEditor& text_;
    CharacterIndex offsets_;
    std::optional<TextPos> appendedFrom_;
    QString clearedText_;
    bool hadSelection_ = false;
};

// The text's bytes (CR LF breaks) as assistive technology reads them.
QString AccessibleText(std::string_view Bytes);
