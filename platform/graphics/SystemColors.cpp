/*
 * Maps clBtnFace to the Button role, any other colour to Base.
 */
#include "SystemColors.h"

namespace Graphics {

QPalette::ColorRole PaletteRole(TColor Color)
{
    return Color == clBtnFace ? QPalette::Button : QPalette::Base;
}

} // namespace Graphics
