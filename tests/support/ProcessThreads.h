#pragma once

// The threads of this process, as /proc counts them, for tests that a thread
// exists only while it is needed (Linux).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace testsupport {

inline std::size_t ThreadCount()
{
    std::size_t threads = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++threads;
    }
    return threads;
}

// The threads once every thread above Before that is ending has ended; a
// set-up deadline, far beyond what ending one takes.
inline std::size_t ThreadsOnceSettled(std::size_t Before)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t now = ThreadCount();
    while (now > Before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = ThreadCount();
    }
    return now;
}

} // namespace testsupport
