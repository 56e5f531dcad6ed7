#pragma once

#include <chrono>
#include <functional>

// How a save waits for the system's calls on its file (the create, each write,
// the sync, the close), which it makes on a thread of their own: the saving
// thread waits for each call, running WhileWaiting every few milliseconds
// while the call is unanswered (a window's thread keeps its window live
// there), and gives a call up once it has gone unanswered for Timeout, as on a
// share whose server stopped answering. The save then fails, and the thread is
// left to close the file and end should the call ever return.
struct TFileWait {
    static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

    std::chrono::milliseconds Timeout = kDefaultTimeout;
    std::function<void()> WhileWaiting;
};
