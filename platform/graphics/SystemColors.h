#pragma once

#include <QObject>
#include <QPalette>

// The colours the form description gives the window and its controls: system
// colours, each standing for a role of the desktop's palette.
namespace Graphics {
Q_NAMESPACE

enum TColor { clWindow, clBtnFace };
Q_ENUM_NS(TColor)

QPalette::ColorRole PaletteRole(TColor Color);

} // namespace Graphics
