#pragma once

// The view where the main form places it, for the view's tests and its
// benchmark alike; each sets the properties it is about itself.

#include "RichEdit.h"

#include <QWidget>

// A new view owned by Window, both with the main form's geometry.
inline TRichEdit* PlaceViewAsTheMainFormDoes(QWidget& Window)
{
    Window.setGeometry(192, 107, 459, 293);
    auto* view = new TRichEdit(&Window);
    view->setGeometry(0, 0, 449, 209);
    return view;
}
