#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A file held for this program's exclusive use while it is written: created, or
// an existing one emptied, only once no other writer holds it, so that two
// saves to one name cannot interleave. The handle is the system's own and is
// released by the destructor whatever happened.
class TExclusiveFile {
public:
    // Throws EFCreateError("Cannot create file "<full path>". <system message>").
    explicit TExclusiveFile(const std::string& FileName);
    ~TExclusiveFile();
    TExclusiveFile(const TExclusiveFile&) = delete;
    TExclusiveFile& operator=(const TExclusiveFile&) = delete;

    // False when the system reports an error or takes no bytes (a full disk).
    bool WriteAll(std::string_view Bytes);
    // False when closing reports an error; a closed file stays closed.
    bool Close();

private:
    // A descriptor on POSIX, a HANDLE on Windows; kClosed when not open.
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
};
