#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A file held for this program's exclusive use while it is written: created, or
// an existing one emptied, only once no other writer holds it, so that two
// saves to one name cannot interleave. The handle is the system's own and is
// released by the destructor whatever happened. Nothing here throws or
// allocates, so that it can run on a thread that may not: failures are the
// system's error codes.
class TExclusiveFile {
public:
    TExclusiveFile() = default;
    ~TExclusiveFile();
    TExclusiveFile(const TExclusiveFile&) = delete;
    TExclusiveFile& operator=(const TExclusiveFile&) = delete;

    // Creates FileName, or empties it once no other writer holds it; 0, or
    // the system's error code (an errno value, a GetLastError value) for the
    // create's error message. A file another writer holds gives the code
    // whose text says that it is in use.
    int Create(const std::string& FileName);
    // False when the system reports an error or takes no bytes (a full disk).
    bool WriteAll(std::string_view Bytes);
    // Waits until what was written is on the disk (or the share's server
    // has it). False when the system reports an error: a network file system
    // or a quota may tell of a failed write only here. A file that cannot be
    // synced (a device, a pipe) counts as synced.
    bool Sync();
    // False when closing reports an error; a closed file stays closed.
    bool Close();

    // The system's error code for a call that went unanswered too long.
    static int TimedOutError();

private:
    // A descriptor on POSIX, a HANDLE on Windows; kClosed when not open.
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
};
