#pragma once

#include <QObject>
#include <QPalette>

// The class library's colours, as far as forms and controls use them: system
// colours, each standing for a role of the desktop's palette.
namespace Graphics {
Q_NAMESPACE

enum TColor { clWindow, clBtnFace };
Q_ENUM_NS(TColor)

QPalette::ColorRole PaletteRole(TColor Color);

} // namespace Graphics
