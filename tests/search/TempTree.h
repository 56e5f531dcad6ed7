#pragma once

// Real temporary directory trees for the search and walker tests. Every tree
// gets its own directory, so tests can run in parallel.

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace testtree {

// A file system that is full, told apart so that a large tree can be made
// again on another one.
class NoSpace : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void Check(bool Ok, const std::string& What)
{
    if (!Ok) {
        const int error = errno;
        const std::string message = What + ": errno " + std::to_string(error);
        if (error == ENOSPC || error == EDQUOT) {
            throw NoSpace(message);
        }
        throw std::runtime_error(message);
    }
}

class TempTree {
public:
    // Under /tmp, or under Base (such as a tmpfs for trees of a hundred
    // thousand directories, which would cost a disk hundreds of megabytes).
    explicit TempTree(const std::string& Base = "/tmp")
    {
        std::string pattern = Base + "/trelvik-test-XXXXXX";
        Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        path_ = pattern;
        // Readable by the unprivileged user of the permission tests.
        Check(::chmod(path_.c_str(), 0755) == 0, "chmod");
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Check(fd_ >= 0, "open " + path_);
    }
    ~TempTree()
    {
        RemoveContents(fd_);
        ::close(fd_);
        ::rmdir(path_.c_str());
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Path() const { return path_; }

    void Dir(const std::string& Relative) const
    {
        Check(::mkdirat(fd_, Relative.c_str(), 0755) == 0, "mkdir " + Relative);
    }
    void File(const std::string& Relative, const std::string& Content = "") const
    {
        const int fd =
            ::openat(fd_, Relative.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        Check(fd >= 0, "create " + Relative);
        const ssize_t written = ::write(fd, Content.data(), Content.size());
        ::close(fd);
        Check(written == static_cast<ssize_t>(Content.size()), "write " + Relative);
    }
    void Link(const std::string& Relative, const std::string& Target) const
    {
        Check(::symlinkat(Target.c_str(), fd_, Relative.c_str()) == 0, "symlink " + Relative);
    }
    void Fifo(const std::string& Relative) const
    {
        Check(::mkfifoat(fd_, Relative.c_str(), 0644) == 0, "mkfifo " + Relative);
    }
    // Count nested directories named Name below Relative, made one level at a
    // time so that the chain may run past PATH_MAX; a file named Leaf (when
    // given) at the bottom, and when Sibling is given, a directory of that name
    // with one file next to every link of the chain.
    void Chain(const std::string& Relative, const std::string& Name, int Count,
               const std::string& Leaf = "", const std::string& Sibling = "") const
    {
        int at = ::openat(fd_, Relative.empty() ? "." : Relative.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Check(at >= 0, "open " + Relative);
        for (int level = 0; level < Count; ++level) {
            Check(::mkdirat(at, Name.c_str(), 0755) == 0, "mkdir chain");
            if (!Sibling.empty()) {
                Check(::mkdirat(at, Sibling.c_str(), 0755) == 0, "mkdir sibling");
                const std::string file = Sibling + "/f";
                const int fd = ::openat(at, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                Check(fd >= 0, "create sibling file");
                ::close(fd);
            }
            const int next = ::openat(at, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(at);
            Check(next >= 0, "open chain");
            at = next;
        }
        if (!Leaf.empty()) {
            const int fd = ::openat(at, Leaf.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            Check(fd >= 0, "create leaf");
            ::close(fd);
        }
        ::close(at);
    }

private:
    // Empties the directory At without recursion and with two descriptors
    // however deep the tree: the contents of each subdirectory are moved up
    // into At before the subdirectory is removed. A chain of any depth goes in
    // time proportional to its length (rm -rf takes minutes at 100,000 levels).
    static void RemoveContents(int At)
    {
        for (unsigned long hoisted = 0;;) {
            DIR* dir = ::fdopendir(::dup(At));
            if (dir == nullptr) {
                return;
            }
            // A duplicate shares At's offset, which the last round left at the
            // end: without a rewind every round after the first reads nothing
            // and the tree is left behind.
            ::rewinddir(dir);
            bool removedAny = false;
            std::vector<std::string> subdirectories;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") {
                    continue;
                }
                if (::unlinkat(At, name.c_str(), 0) == 0) {
                    removedAny = true;
                } else {
                    subdirectories.push_back(name);
                }
            }
            ::closedir(dir);
            for (const std::string& name : subdirectories) {
                // Unreadable ones from the permission tests included.
                ::fchmodat(At, name.c_str(), 0700, 0);
                const int sub = ::openat(At, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (sub < 0) {
                    continue;
                }
                DIR* inner = ::fdopendir(sub);
                std::vector<std::string> children;
                while (const dirent* entry = inner != nullptr ? ::readdir(inner) : nullptr) {
                    const std::string child = entry->d_name;
                    if (child != "." && child != "..") {
                        children.push_back(child);
                    }
                }
                for (const std::string& child : children) {
                    const std::string moved = ".hoisted-" + std::to_string(++hoisted);
                    ::renameat(sub, child.c_str(), At, moved.c_str());
                }
                if (inner != nullptr) {
                    ::closedir(inner);
                } else {
                    ::close(sub);
                }
                removedAny |= ::unlinkat(At, name.c_str(), AT_REMOVEDIR) == 0 || !children.empty();
            }
            if (!removedAny) {
                return;
            }
        }
    }

    std::string path_;
    int fd_ = -1;
};

// Makes a tree of tens of thousands of entries with Fill, on a tmpfs when
// there is one, since on a disk their blocks cost hundreds of megabytes of
// writes. Some machines give /dev/shm room for only a few tens of thousands
// of names; the tree is then made again under /tmp.
template <typename Fill> std::unique_ptr<TempTree> LargeTree(Fill&& FillTree)
{
    if (::access("/dev/shm", W_OK) == 0) {
        try {
            auto tree = std::make_unique<TempTree>("/dev/shm");
            FillTree(*tree);
            return tree;
        } catch (const NoSpace&) {
            // The partial tree is gone with the object; try the disk.
        }
    }
    auto tree = std::make_unique<TempTree>("/tmp");
    FillTree(*tree);
    return tree;
}

// A wide tree: Tops directories of Subdirectories subdirectories of Files
// files each, every top directory's and file's name padded with Padding when
// one is given (longer lines for the view). Returns how many entries it made.
inline std::size_t FillWideTree(const TempTree& Tree, int Tops, int Subdirectories, int Files,
                                const std::string& Padding = "")
{
    const std::string padded = Padding.empty() ? "" : Padding + "_";
    std::size_t entries = 0;
    for (int top = 0; top < Tops; ++top) {
        const std::string dir = "folder_" + padded + std::to_string(top);
        Tree.Dir(dir);
        ++entries;
        for (int sub = 0; sub < Subdirectories; ++sub) {
            const std::string inner = dir + "/inner_" + std::to_string(sub);
            Tree.Dir(inner);
            ++entries;
            for (int file = 0; file < Files; ++file) {
                Tree.File(inner + "/file_" + padded + std::to_string(file) + ".dat");
                ++entries;
            }
        }
    }
    return entries;
}

// Drive C: of the file search is the given directory for the life of the object.
class ScopedDriveC {
public:
    explicit ScopedDriveC(const std::string& Root)
    {
        if (const char* old = std::getenv(kVariable)) {
            previous_ = old;
        }
        ::setenv(kVariable, Root.c_str(), 1);
    }
    ~ScopedDriveC()
    {
        if (previous_) {
            ::setenv(kVariable, previous_->c_str(), 1);
        } else {
            ::unsetenv(kVariable);
        }
    }
    ScopedDriveC(const ScopedDriveC&) = delete;
    ScopedDriveC& operator=(const ScopedDriveC&) = delete;

private:
    static constexpr const char* kVariable = "TRELVIK_DRIVE_C";
    std::optional<std::string> previous_;
};

// How many descriptors the process has open: what a walk must give back.
inline int OpenDescriptorCount()
{
    DIR* fds = ::opendir("/proc/self/fd");
    Check(fds != nullptr, "opendir /proc/self/fd");
    int count = 0;
    while (::readdir(fds) != nullptr) {
        ++count;
    }
    ::closedir(fds);
    return count;
}

} // namespace testtree
