/*
 * Opens one directory for a read-ahead worker and answers a few questions about the process and
 * its threads. Opening yields a descriptor with the directory's identity and whether its inode
 * numbers last. A shortage of descriptors is reported apart from an error of the directory itself,
 * so that a caller can make room and try again.
 */
#include "PosixDirectories.h"

#include "InodeNumbers.h"
#include "PseudoFileSystems.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A link in the tree is never entered: from "/" that would never end.
constexpr int kChildFlags = kRootFlags | O_NOFOLLOW;

} // namespace

TReadEnd TPosixDirectories::Open(const UniqueFd* Parent, const TParent& Facts,
                                 const std::string& Name, TFound& Found, int& Error,
                                 bool& Pruned, UniqueFd& Opened)
{
    const bool fromParent = Parent != nullptr;
    Opened = UniqueFd(fromParent ? ::openat(Parent->Get(), Name.c_str(), kChildFlags)
                                 : ::open(Name.c_str(), kRootFlags));
    if (!Opened) {
        if (errno == EMFILE || errno == ENFILE) {
            return TReadEnd::OutOfDescriptors;
        }
        Error = errno;
        return TReadEnd::Read;
    }
    struct stat status {};
    if (::fstat(Opened.Get(), &status) != 0) {
        Error = errno;
        Opened.Reset();
        return TReadEnd::Read;
    }
    Found.Dev = status.st_dev;
    Found.Ino = status.st_ino;
    const bool mountPoint = fromParent && status.st_dev != Facts.Device;
    if (mountPoint && IsPseudoFileSystem(Opened.Get(), status.st_dev)) {
        Pruned = true;
        Opened.Reset();
        return TReadEnd::Read;
    }
    // Within one device the parent's answer holds, which saves an fstatfs. With the parent on
    // device 5, a child on 5 inherits it and one on 7 asks.
    Found.KeepsInodes =
        fromParent && !mountPoint ? Facts.KeepsInodes : KeepsInodeNumbers(Opened.Get());
    return TReadEnd::Read;
}

UniqueFd TPosixDirectories::Duplicate(const UniqueFd& Fd)
{
    return UniqueFd(::fcntl(Fd.Get(), F_DUPFD_CLOEXEC, 0));
}

unsigned TPosixDirectories::Cores()
{
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // If the machine's mask does not fit cpu_set_t the call fails, and the library's count stands.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    return cores;
}

bool TPosixDirectories::ReadFromDiskSinceAsked()
{
    thread_local long blocksRead = 0;
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) {
        return false;
    }
    // The count only grows: readings of 40, 48 and 48 give true, true, false, as a thread's first
    // call compares with 0.
    const bool read = usage.ru_inblock > blocksRead;
    blocksRead = usage.ru_inblock;
    return read;
}
