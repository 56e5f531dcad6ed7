#pragma once

#include "ScopedHook.h"

#include <cstddef>
#include <functional>

// A search with long work to do, such as ordering a directory of a million
// names, does it in slices of a few milliseconds and runs the installed idle
// routine between them, so that its caller can keep a window live. Searches
// of small directories never call it.
class TScopedSearchIdle {
public:
    explicit TScopedSearchIdle(std::function<void()> Idle);

private:
    TScopedHook hook_;
};

// Runs the installed idle routine, if any.
void SearchIdle();

// How many times SearchIdle has run the routine, for tests that count the
// walker's own message calls apart from those of a search that waits.
std::size_t SearchIdleCalls();
