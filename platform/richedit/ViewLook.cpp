// The view's properties turned into Qt settings, and its border.

#include "ViewLook.h"

#include "DragCursor.h"

#include <QLocale>
#include <QPainter>
#include <qdrawutil.h>

namespace {

constexpr int kSunkenBorder = 2;

} // namespace

void ViewLook::Apply(QAbstractScrollArea& View) const
{
    // The frame's width covers the sunken border and the bevel band inside it,
    // so the scroll bars and the text area both sit within the band.
    View.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    View.setLineWidth(kSunkenBorder + BevelWidth());
    const bool vertical = scrollBars == TRichEdit::ssVertical || scrollBars == TRichEdit::ssBoth;
    const bool horizontal =
        scrollBars == TRichEdit::ssHorizontal || scrollBars == TRichEdit::ssBoth;
    View.setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    View.setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    View.viewport()->setCursor(cursor == TRichEdit::crDrag ? DragCursor()
                                                           : QCursor(Qt::IBeamCursor));
    // A press that tears the view off must not take the focus either.
    View.setFocusPolicy(dragMode == TRichEdit::dmAutomatic ? Qt::TabFocus : Qt::StrongFocus);
    ApplyDirection(View);
    View.update();
}

// The reading order follows the property only where the user's language is
// written right to left; elsewhere the view stays left to right.
bool ViewLook::RightToLeft(const QWidget& View) const
{
    return biDiMode == TRichEdit::bdRightToLeft && View.locale().textDirection() == Qt::RightToLeft;
}

void ViewLook::ApplyDirection(QAbstractScrollArea& View) const
{
    View.setLayoutDirection(RightToLeft(View) ? Qt::RightToLeft : Qt::LeftToRight);
    View.viewport()->update();
}

QColor ViewLook::Background(const QWidget& View) const
{
    return View.palette().color(Graphics::PaletteRole(color));
}

int ViewLook::BevelWidth() const
{
    if (bevelKind == TRichEdit::bkNone) {
        return 0;
    }
    return (bevelInner != TRichEdit::bvNone ? 1 : 0) + (bevelOuter != TRichEdit::bvNone ? 1 : 0);
}

// The standard sunken border of a text control, then the bevel band inside it,
// around the text area and the scroll bars alike.
void ViewLook::PaintBorder(QAbstractScrollArea& View) const
{
    QPainter painter(&View);
    const QPalette& palette = View.palette();
    const QRect outer = View.frameRect();
    qDrawWinPanel(&painter, outer, palette, true);
    QRect edge =
        outer.adjusted(kSunkenBorder, kSunkenBorder, -kSunkenBorder - 1, -kSunkenBorder - 1);
    for (const TRichEdit::TBevelCut cut : {bevelOuter, bevelInner}) {
        if (cut == TRichEdit::bvNone) {
            continue;
        }
        QColor topLeft = palette.color(QPalette::Mid);
        QColor bottomRight = topLeft;
        if (bevelKind != TRichEdit::bkFlat) {
            topLeft = palette.color(cut == TRichEdit::bvRaised ? QPalette::Light : QPalette::Dark);
            bottomRight =
                palette.color(cut == TRichEdit::bvRaised ? QPalette::Dark : QPalette::Light);
        }
        painter.setPen(topLeft);
        painter.drawLine(edge.topLeft(), edge.topRight());
        painter.drawLine(edge.topLeft(), edge.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(edge.bottomLeft(), edge.bottomRight());
        painter.drawLine(edge.topRight(), edge.bottomRight());
        edge.adjust(1, 1, -1, -1);
    }
}
