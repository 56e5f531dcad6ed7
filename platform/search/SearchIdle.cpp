/*
 * Keeps one idle callback for the whole process; SearchIdle calls it, or does nothing while it is
 * empty.
 */
#include "SearchIdle.h"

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

void SearchIdle()
{
    if (const auto& idle = Installed()) {
        idle();
    }
}
