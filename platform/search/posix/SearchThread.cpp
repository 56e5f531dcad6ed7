#include "SearchThread.h"

#ifndef NDEBUG

#include <atomic>
#include <cassert>
#include <thread>

void AssertSearchThread()
{
    // Atomic so that a use from a wrong thread is caught by the assertion
    // rather than reported as a race on the owner itself.
    static std::atomic<std::thread::id> owner{};
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    if (!owner.compare_exchange_strong(expected, self)) {
        assert(expected == self && "searches and the descriptor cache belong to one thread");
    }
}

#endif
