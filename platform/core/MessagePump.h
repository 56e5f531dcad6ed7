#pragma once

#include "ScopedHook.h"

#include <functional>

// Long work on the GUI thread (the walker, before every entry) calls
// ProcessMessages() so that the window keeps repainting and taking input. It is
// paced: the pump that the application object installs dispatches only when
// the last dispatch is a pump interval old and returns at once otherwise, so
// calling it per entry costs next to nothing. Without a pump the call does
// nothing, which is what a walk outside a GUI needs.
void ProcessMessages();

// Installs a pump for the life of the object and puts the previous one back.
class TScopedMessagePump {
public:
    explicit TScopedMessagePump(std::function<void()> Pump);

private:
    TScopedHook hook_;
};
