#include "PseudoFileSystems.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace {

// The usual prune list of file-indexing tools, by the f_type statfs reports.
constexpr unsigned long kPseudoTypes[] = {
    0x9fa0,     // proc
    0x62656572, // sysfs
    0x1cd1,     // devpts
    0x27e0eb,   // cgroup
    0x63677270, // cgroup2
    0x64626720, // debugfs
    0x74726163, // tracefs
    0x73636673, // securityfs
    0x6165676C, // pstore
    0xcafe4a11, // bpf
    0x62656570, // configfs
    0x65735543, // fusectl
    0x19800202, // mqueue
    0x958458f6, // hugetlbfs
    0x0187,     // autofs
    0x42494e4d, // binfmt_misc
    0xde5e81e4, // efivarfs
    0x67596969, // rpc_pipefs
    0x6e736673, // nsfs
    0xf97cff8c, // selinuxfs
    0x43415d53, // smackfs
    0x7655821,  // resctrl
    0x9fa1,     // openpromfs
    0x9fa2,     // usbdevfs
    0x6c6f6f70, // binderfs
};

constexpr unsigned long kTmpfs = 0x01021994;
constexpr unsigned long kRamfs = 0x858458f6;

// devtmpfs reports the type of tmpfs; only the mount table tells the two apart.
bool IsDevtmpfs(dev_t Device)
{
    std::FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
    if (mounts == nullptr) {
        return false;
    }
    const std::string wanted = std::to_string(major(Device)) + ":" + std::to_string(minor(Device));
    bool devtmpfs = false;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (::getline(&line, &capacity, mounts) > 0) {
        // "36 35 0:5 / /dev rw,nosuid - devtmpfs udev rw": the device is the
        // third field, the type the first after " - ".
        char id[32];
        char parent[32];
        char device[64];
        if (std::sscanf(line, "%31s %31s %63s", id, parent, device) != 3 || wanted != device) {
            continue;
        }
        const char* separator = std::strstr(line, " - ");
        devtmpfs = separator != nullptr && std::strncmp(separator + 3, "devtmpfs ", 9) == 0;
        break;
    }
    std::free(line);
    std::fclose(mounts);
    return devtmpfs;
}

} // namespace

bool IsPseudoFileSystem(int Fd, dev_t Device)
{
    struct statfs info {};
    if (::fstatfs(Fd, &info) != 0) {
        return false;
    }
    const auto type = static_cast<unsigned long>(info.f_type);
    if (type == kTmpfs || type == kRamfs) {
        return IsDevtmpfs(Device);
    }
    return std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), type) !=
           std::end(kPseudoTypes);
}
