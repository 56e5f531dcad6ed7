/*
 * One function-local slot, built on first use, holds the pump that ProcessMessages() runs and
 * TScopedMessagePump swaps.
 */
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
    : hook_(CurrentPump(), std::move(Pump))
{
}
