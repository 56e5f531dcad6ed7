#pragma once

// A file descriptor that closes itself: the one owner of a descriptor, which
// can be moved but not copied. It closes through the closer it is given, if
// any (read-ahead gives one, so that a descriptor let go on the window's
// thread is closed by a worker while a walk's workers run).

#include <utility>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int Fd) : fd_(Fd) {}
    UniqueFd(UniqueFd&& Other) noexcept : fd_(std::exchange(Other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            fd_ = std::exchange(Other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset();
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(fd_, -1); }

    // Closer takes a descriptor to close and says whether it did; when it
    // did not, or none is set, the descriptor is closed at once.
    using TCloser = bool (*)(int Fd);
    static void SetCloser(TCloser Closer);

private:
    int fd_ = -1;
};
