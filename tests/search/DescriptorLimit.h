#pragma once

// Work run in a child process under a real descriptor limit, as `ulimit -n`
// sets one: what a walk must cope with, which no fake budget proves.

#include "UniqueFd.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testtree {

// Everything readable from Fd until its end.
inline std::string ReadAll(int Fd)
{
    std::string all;
    char buffer[65536];
    for (ssize_t got; (got = ::read(Fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno != EINTR) {
            break;
        }
        if (got > 0) {
            all.append(buffer, static_cast<std::size_t>(got));
        }
    }
    return all;
}

// Runs Work in a forked child whose descriptor limit is Limit and returns the
// bytes Work returned, passed back through a pipe. Nothing, with the test
// failed, when the limit could not be set, Work returned nothing, or the
// child did not end well.
inline std::optional<std::string>
RunUnderDescriptorLimit(rlim_t Limit, const std::function<std::optional<std::string>()>& Work)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: errno " << errno;
        return std::nullopt;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        readEnd.Reset();
        const rlimit limit{Limit, Limit};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(2);
        }
        const std::optional<std::string> out = Work();
        if (!out) {
            ::_exit(4);
        }
        for (std::size_t at = 0; at < out->size();) {
            const ssize_t written = ::write(writeEnd.Get(), out->data() + at, out->size() - at);
            if (written <= 0) {
                ::_exit(3);
            }
            at += static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    writeEnd.Reset();
    const std::string in = ReadAll(readEnd.Get());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child under ulimit -n " << Limit << " ended with status " << status;
        return std::nullopt;
    }
    return in;
}

} // namespace testtree
