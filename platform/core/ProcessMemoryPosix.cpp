#include "ProcessMemory.h"

#include <cstddef>
#include <pthread.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Every thread the program starts, its own and those Qt and GLib start for
// it (painting, D-Bus, the platform theme, the read-ahead workers), gets this
// much stack instead of the 8 MiB that the stack limit gives by default. None
// recurses deeply; the deepest, the readers, hold 32 KiB of buffer in their
// thread-local storage, which lives on the same mapping.
constexpr std::size_t kThreadStack = std::size_t{1} << 20;

// glibc gives each thread that meets a busy allocator an arena of its own,
// up to eight a core, each reserving 64 MiB of address space (128 MiB while
// it is being aligned): under a limit a thread then failed to start, or Qt's
// D-Bus thread, started later, found no room and Qt waited on it for ever.
// Two arenas, the main one and one for all the threads, cost little speed
// here, where the threads mostly wait on the disk.
constexpr int kAllocatorArenas = 2;

} // namespace

void ConfineThreadMemory()
{
#if defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, kAllocatorArenas);
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0) {
        ::pthread_attr_setstacksize(&attributes, kThreadStack);
        ::pthread_setattr_default_np(&attributes);
        ::pthread_attr_destroy(&attributes);
    }
#endif
}
