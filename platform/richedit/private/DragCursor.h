#pragma once

#include <QCursor>

// The pointer shown over the text while a press there tears the view off: an
// arrow with a small sheet of paper below its tip.
QCursor DragCursor();
