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
    : previous_(std::exchange(Installed(), std::move(Idle)))
{
}

TScopedSearchIdle::~TScopedSearchIdle()
{
    Installed() = std::move(previous_);
}

void SearchIdle()
{
    if (const auto& idle = Installed()) {
        idle();
    }
}
