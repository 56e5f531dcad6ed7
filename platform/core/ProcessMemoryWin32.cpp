#include "ProcessMemory.h"

// Windows commits a thread's stack as it grows and reserves 1 MiB by default,
// and its heap has no per-thread arenas: nothing to confine.
void ConfineThreadMemory() {}
