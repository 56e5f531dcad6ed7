#pragma once

#include <functional>
#include <utility>

// A routine installed into a slot for the life of a scope; the one it replaced
// is put back when the scope ends, so installations nest. The message pump and
// the search's idle routine are two such slots: the walker installs the second
// to call the first.
class TScopedHook {
public:
    TScopedHook(std::function<void()>& Slot, std::function<void()> Hook)
        : slot_(Slot), previous_(std::exchange(Slot, std::move(Hook)))
    {
    }
    ~TScopedHook() { slot_ = std::move(previous_); }
    TScopedHook(const TScopedHook&) = delete;
    TScopedHook& operator=(const TScopedHook&) = delete;

private:
    std::function<void()>& slot_;
    std::function<void()> previous_;
};
