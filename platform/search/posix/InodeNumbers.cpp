#include "InodeNumbers.h"

#include <algorithm>
#include <iterator>
#include <sys/statfs.h>

namespace {

// The f_type of the file systems whose inode numbers do not outlive the
// kernel's memory of the inode.
constexpr unsigned long kRenumberingTypes[] = {
    0x65735546, // fuse, fuseblk
    0x4d44,     // msdos, vfat
    0x2011bab0, // exfat
};

} // namespace

bool KeepsInodeNumbers(int DirectoryFd)
{
    struct statfs info {};
    if (::fstatfs(DirectoryFd, &info) != 0) {
        return false;
    }
    const auto type = static_cast<unsigned long>(info.f_type);
    return std::find(std::begin(kRenumberingTypes), std::end(kRenumberingTypes), type) ==
           std::end(kRenumberingTypes);
}
