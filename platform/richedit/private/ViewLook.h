#pragma once

#include "RichEdit.h"

// The view's look-and-feel properties as the form description sets them, and
// how they become Qt settings and the border that is painted around the view.
struct ViewLook {
    bool plainText = false, hideSelection = true, wordWrap = true;
    TRichEdit::TScrollStyle scrollBars = TRichEdit::ssNone;
    TRichEdit::TBiDiMode biDiMode = TRichEdit::bdLeftToRight;
    TRichEdit::TBevelCut bevelInner = TRichEdit::bvRaised, bevelOuter = TRichEdit::bvLowered;
    TRichEdit::TBevelKind bevelKind = TRichEdit::bkNone;
    TRichEdit::TDragKind dragKind = TRichEdit::dkDrag;
    TRichEdit::TDragMode dragMode = TRichEdit::dmManual;
    TRichEdit::TCursor cursor = TRichEdit::crDefault;
    Graphics::TColor color = Graphics::clWindow;

    void Apply(QAbstractScrollArea& View) const;
    void ApplyDirection(QAbstractScrollArea& View) const;
    bool RightToLeft(const QWidget& View) const;
    QColor Background(const QWidget& View) const;
    void PaintBorder(QAbstractScrollArea& View) const;

private:
    int BevelWidth() const;
};
