#include "ExclusiveFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Descriptor(std::intptr_t Handle)
{
    return static_cast<int>(Handle);
}

// A whole-file lock that belongs to this open file, not to the process: it
// holds against any other open of the file, in another instance or in this one,
// and goes away with the descriptor. False when another writer holds the file.
bool LockForWriting(int Fd, int& Error)
{
    for (;;) {
        if (::flock(Fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK) {
            // EWOULDBLOCK reads "Resource temporarily unavailable", which does
            // not tell a user that the file is in use; EBUSY does.
            Error = EBUSY;
            return false;
        }
        // A file system that keeps no locks cannot be guarded; saving there
        // must still work.
        return true;
    }
}

// Only a regular file has a length to cut; a device such as /dev/null is
// written as it is.
int EmptyIfRegular(int Fd)
{
    struct stat status {};
    if (::fstat(Fd, &status) != 0) {
        return errno;
    }
    if (S_ISREG(status.st_mode) && status.st_size != 0 && ::ftruncate(Fd, 0) != 0) {
        return errno;
    }
    return 0;
}

} // namespace

int TExclusiveFile::Create(const std::string& FileName)
{
    Close();
    // Not O_TRUNC: the file may only be emptied once the lock says no one else
    // is writing it.
    const int fd = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    handle_ = fd;
    int busy = 0;
    if (!LockForWriting(fd, busy)) {
        Close();
        return busy;
    }
    if (const int error = EmptyIfRegular(fd); error != 0) {
        Close();
        return error;
    }
    return 0;
}

int TExclusiveFile::TimedOutError()
{
    return ETIMEDOUT;
}

TExclusiveFile::~TExclusiveFile()
{
    Close();
}

bool TExclusiveFile::WriteAll(std::string_view Bytes)
{
    while (!Bytes.empty()) {
        const ssize_t written = ::write(Descriptor(handle_), Bytes.data(), Bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        Bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool TExclusiveFile::Sync()
{
    for (;;) {
        if (::fsync(Descriptor(handle_)) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        // EINVAL and EROFS: a descriptor that has nothing to sync, such as
        // /dev/null or a pipe.
        return errno == EINVAL || errno == EROFS;
    }
}

bool TExclusiveFile::Close()
{
    if (handle_ == kClosed) {
        return true;
    }
    const int fd = Descriptor(handle_);
    handle_ = kClosed;
    return ::close(fd) == 0;
}
