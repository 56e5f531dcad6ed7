#include "MessagePump.h"

#include <utility>

namespace {

std::function<void()>& CurrentPump()
{
    static std::function<void()> pump;
    return pump;
}

} // namespace

void ProcessMessages()
{
    if (const auto& pump = CurrentPump()) {
        pump();
    }
}

TScopedMessagePump::TScopedMessagePump(std::function<void()> Pump)
    : previous_(std::exchange(CurrentPump(), std::move(Pump)))
{
}

TScopedMessagePump::~TScopedMessagePump()
{
    CurrentPump() = std::move(previous_);
}
