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
    // Waits until what was written is on the disk (or the share's server
    // has it). False when the system reports an error: a network file system
    // or a quota may tell of a failed write only here. A file that cannot be
    // synced (a device, a pipe) counts as synced.
    bool Sync();
    // False when closing reports an error; a closed file stays closed.
    bool Close();

private:
    // A descriptor on POSIX, a HANDLE on Windows; kClosed when not open.
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
};
