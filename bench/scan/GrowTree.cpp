// Makes a tree of COUNT entries under ROOT the way a drive grows over the
// years: each new entry goes into a folder chosen at random among those made
// so far, and 8% of the entries are folders. The entries of one folder, and
// their inodes, end up scattered over the disk, unlike a tree made breadth
// first in one pass. The seed is fixed, so every run makes the same tree.
//
//   trelvik_grow_tree ROOT COUNT

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t kSeed = 0x7265'6c76'696b'2016;
constexpr unsigned kFolderPercent = 8;

// splitmix64: the same numbers with every compiler and library.
class TRandom {
public:
    explicit TRandom(std::uint64_t Seed) : state_(Seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9e37'79b9'7f4a'7c15);
        z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
        z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
        return z ^ (z >> 31);
    }
    std::uint64_t Below(std::uint64_t Bound) { return Next() % Bound; }

private:
    std::uint64_t state_;
};

std::string EntryName(std::uint64_t Serial, bool Folder, TRandom& Random)
{
    char name[64];
    if (Folder) {
        std::snprintf(name, sizeof name, "Folder %07llu", static_cast<unsigned long long>(Serial));
    } else if (Random.Below(3) == 0) {
        std::snprintf(name, sizeof name, "Image%07llu.JPG", static_cast<unsigned long long>(Serial));
    } else {
        std::snprintf(name, sizeof name, "document_%07llu_report.txt",
                      static_cast<unsigned long long>(Serial));
    }
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ROOT COUNT\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(root.c_str());
        return 1;
    }
    TRandom random(kSeed);
    // Each folder's path from ROOT; the tree's folders are a few hundred
    // thousand at most, so their paths fit in memory.
    std::vector<std::string> folders{root};
    std::string path;
    for (std::uint64_t serial = 1; serial <= count; ++serial) {
        const std::string& parent = folders[random.Below(folders.size())];
        const bool folder = random.Below(100) < kFolderPercent;
        path.assign(parent).append("/").append(EntryName(serial, folder, random));
        const int made = folder ? ::mkdir(path.c_str(), 0755)
                                : ::mknod(path.c_str(), S_IFREG | 0644, 0);
        if (made != 0) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        if (folder) {
            folders.push_back(path);
        }
    }
    std::printf("%llu entries under %s, %zu folders\n", static_cast<unsigned long long>(count),
                root.c_str(), folders.size() - 1);
    return 0;
}
