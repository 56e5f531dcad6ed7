#include "RichEdit.h"

// Placeholder: properties are stored, the line list is in memory, nothing is drawn.
struct TRichEdit::Impl {
    TStringList lines;
    int maxLength = 0;
    bool plainText = false, hideSelection = true, wordWrap = true;
    TScrollStyle scrollBars = ssBoth;
    TBiDiMode biDiMode = bdLeftToRight;
    TBevelCut bevelInner = bvRaised, bevelOuter = bvLowered;
    TBevelKind bevelKind = bkNone;
    TDragKind dragKind = dkDrag;
    TDragMode dragMode = dmManual;
    TCursor cursor = crDefault;
    TColor color = clWindow;
};

TRichEdit::TRichEdit(QWidget* parent) : QAbstractScrollArea(parent), d_(std::make_unique<Impl>()) {}
TRichEdit::~TRichEdit() = default;
TStrings& TRichEdit::Lines() { return d_->lines; }
int TRichEdit::MaxLength() const { return d_->maxLength; }
void TRichEdit::setMaxLength(int Value) { d_->maxLength = Value; }
bool TRichEdit::PlainText() const { return d_->plainText; }
void TRichEdit::setPlainText(bool Value) { d_->plainText = Value; }
bool TRichEdit::HideSelection() const { return d_->hideSelection; }
void TRichEdit::setHideSelection(bool Value) { d_->hideSelection = Value; }
bool TRichEdit::WordWrap() const { return d_->wordWrap; }
void TRichEdit::setWordWrap(bool Value) { d_->wordWrap = Value; }
TRichEdit::TScrollStyle TRichEdit::ScrollBars() const { return d_->scrollBars; }
void TRichEdit::setScrollBars(TScrollStyle Value) { d_->scrollBars = Value; }
TRichEdit::TBiDiMode TRichEdit::BiDiMode() const { return d_->biDiMode; }
void TRichEdit::setBiDiMode(TBiDiMode Value) { d_->biDiMode = Value; }
TRichEdit::TBevelCut TRichEdit::BevelInner() const { return d_->bevelInner; }
void TRichEdit::setBevelInner(TBevelCut Value) { d_->bevelInner = Value; }
TRichEdit::TBevelCut TRichEdit::BevelOuter() const { return d_->bevelOuter; }
void TRichEdit::setBevelOuter(TBevelCut Value) { d_->bevelOuter = Value; }
TRichEdit::TBevelKind TRichEdit::BevelKind() const { return d_->bevelKind; }
void TRichEdit::setBevelKind(TBevelKind Value) { d_->bevelKind = Value; }
TRichEdit::TDragKind TRichEdit::DragKind() const { return d_->dragKind; }
void TRichEdit::setDragKind(TDragKind Value) { d_->dragKind = Value; }
TRichEdit::TDragMode TRichEdit::DragMode() const { return d_->dragMode; }
void TRichEdit::setDragMode(TDragMode Value) { d_->dragMode = Value; }
TRichEdit::TCursor TRichEdit::Cursor() const { return d_->cursor; }
void TRichEdit::setCursor(TCursor Value) { d_->cursor = Value; }
TRichEdit::TColor TRichEdit::Color() const { return d_->color; }
void TRichEdit::setColor(TColor Value) { d_->color = Value; }
bool TRichEdit::IsFloating() const { return false; }
