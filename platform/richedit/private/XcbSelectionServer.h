#pragma once

#include <cstdint>

// On X11, pastes of the view's text (the primary selection and the clipboard,
// while the data Qt holds for them is a StreamedText) are served by the
// program itself rather than by Qt's clipboard: Qt would make the whole text
// first and hold it until the paste ends. Here the text is made a piece at a
// time as the pasting program takes it (INCR), each piece as large as one X
// request may sensibly be, with the window's messages handled between pieces.
// Qt keeps owning the selections and answers every other request (TARGETS,
// TIMESTAMP, MULTIPLE, and everything while the text offers nothing), so
// what a paste receives is what Qt's clipboard would give.
namespace XcbSelectionServer {

// Starts serving when the application runs on X11 (xcb); elsewhere, and when
// called again, it does nothing.
void InstallOnce();

// How many pieces of text have been sent to pasting programs, in this
// process, and how many pastes were served: for tests.
std::uint64_t PiecesSent();
std::uint64_t PastesServed();

} // namespace XcbSelectionServer
