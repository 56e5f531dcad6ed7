#pragma once

#include <functional>

// Long work on the GUI thread calls ProcessMessages() so that the window keeps
// repainting and taking input. The application object installs the real pump;
// without one the call does nothing, which is what a walk outside a GUI needs.
void ProcessMessages();

// Installs a pump for the life of the object and puts the previous one back.
class TScopedMessagePump {
public:
    explicit TScopedMessagePump(std::function<void()> Pump);
    ~TScopedMessagePump();
    TScopedMessagePump(const TScopedMessagePump&) = delete;
    TScopedMessagePump& operator=(const TScopedMessagePump&) = delete;

private:
    std::function<void()> previous_;
};
