/*
 * Owns one find handle, closing it on destruction, on Reset or when another is moved in;
 * INVALID_HANDLE_VALUE stands for owning none, and a moved-from object is left in that state.
 */
#pragma once

// A find handle (FindFirstFileExW) that closes itself.

#include <utility>
#include <windows.h>

namespace win32 {

class UniqueFind {
public:
    UniqueFind() = default;
    explicit UniqueFind(HANDLE Handle) : handle_(Handle) {}
    ~UniqueFind() { Reset(); }
    UniqueFind(UniqueFind&& Other) noexcept : handle_(std::exchange(Other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueFind& operator=(UniqueFind&& Other) noexcept
    {
        // Without this test a self-move would close the handle that is to be kept.
        if (this != &Other) {
            Reset();
            handle_ = std::exchange(Other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    UniqueFind(const UniqueFind&) = delete;
    UniqueFind& operator=(const UniqueFind&) = delete;

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    void Reset()
    {
        if (Valid()) {
            ::FindClose(std::exchange(handle_, INVALID_HANDLE_VALUE));
        }
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

} // namespace win32
