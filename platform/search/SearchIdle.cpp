/*
 * Holds one process-wide idle routine, empty until a scoped object installs one, and counts the
 * calls made to it.
 */
#include "SearchIdle.h"

#include <atomic>
#include <utility>

namespace {

std::function<void()>& Installed()
{
    static std::function<void()> idle;
    return idle;
}

} // namespace

TScopedSearchIdle::TScopedSearchIdle(std::function<void()> Idle)
    : hook_(Installed(), std::move(Idle))
{
}

std::atomic<std::size_t> gIdleCalls{0};

void SearchIdle()
{
    if (const auto& idle = Installed()) {
        // Counted before the call, so a routine that throws still counts.
        gIdleCalls.fetch_add(1, std::memory_order_relaxed);
        idle();
    }
}

std::size_t SearchIdleCalls()
{
    return gIdleCalls.load(std::memory_order_relaxed);
}
