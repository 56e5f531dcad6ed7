#pragma once

// The searches over POSIX directories, their chain and the descriptor cache
// belong to the GUI thread, like the window that runs the walk: none of them
// locks anything. Read-ahead's workers touch none of them; they get a
// duplicated descriptor and hand back results (ReadAhead.h).
//
// Debug builds check it: the first thread that uses any of them becomes
// their owner, and use from any other thread fails an assertion. A forked
// child keeps the thread that forked, so walks in forked children pass.
#ifdef NDEBUG
inline void AssertSearchThread() {}
#else
void AssertSearchThread();
#endif
