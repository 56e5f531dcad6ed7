#pragma once

// Where the directories of open searches are, and the descriptors that reach
// them.
//
// Every directory a search reads is a TDirNode: its real name and its parent's
// node, up to the drive root, whose name is the configured path. A child
// search finds its parent's open directory through this chain: its node's
// Parent is the node of the search it was opened from, and the child is
// opened with openat relative to the parent's descriptor. Paths of unbounded
// length are never built.
//
// Descriptors are a budget, sized from those the process has free. When a walk
// holds more, the shallowest levels give theirs back; a level that needs its
// descriptor again reopens it relative to the nearest ancestor that still holds
// one, and checks that what it finds is the directory it first opened
// (st_dev, st_ino). A directory renamed or replaced meanwhile is lost: opening
// it, or anything below it, fails as if it had vanished. An open that fails
// for lack of descriptors (EMFILE, ENFILE) gives more back and tries again, so
// a walk never drops a directory for that reason.
//
// Some file systems number a directory anew each time the kernel reads it in
// after forgetting it (see KeepsInodeNumbers below): there a reopened
// directory's inode number proves nothing, and trusting it would drop
// directories that nobody touched. Their levels are reopened by name from the
// nearest ancestor held and taken when what is found is a directory on the
// same device. A directory renamed away is still lost there; one replaced by
// another of the same name while its descriptor was given back cannot be told
// apart, and what is found under the name is listed. As the shallowest levels
// go first, such a file system mounted below the drive's root has its own
// levels reopened only where its tree is deeper than the budget.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int Fd) : fd_(Fd) {}
    UniqueFd(UniqueFd&& Other) noexcept : fd_(std::exchange(Other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            fd_ = std::exchange(Other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset();

private:
    int fd_ = -1;
};

class TDirNode {
public:
    // The drive root, at the configured path.
    explicit TDirNode(std::string RootPath);
    // The entry Name of Parent.
    TDirNode(std::shared_ptr<TDirNode> Parent, std::string Name);
    ~TDirNode();
    TDirNode(const TDirNode&) = delete;
    TDirNode& operator=(const TDirNode&) = delete;

    const std::shared_ptr<TDirNode>& Parent() const { return parent_; }
    std::size_t Depth() const { return depth_; }
    // Renamed or replaced since it was first opened, or a file system that is
    // not entered: nothing more is read from it, nor below it.
    bool Lost() const { return lost_; }
    // Whether (st_dev, st_ino) tell this directory apart from any other for as
    // long as it exists; known once it has been opened or adopted. Where they
    // do not, a reopen by name is all there is.
    bool KeepsInodeNumbers() const { return keepsInodes_; }

    // The descriptor of this directory, opened or reopened as needed; -1 with
    // Error set when it cannot be had. It stays valid until the next call that
    // opens a directory.
    int Descriptor(int& Error);

    // The device of the directory; known once it has been opened.
    dev_t Device() const { return dev_; }
    // Takes a descriptor opened elsewhere (by read-ahead) with its identity.
    // Whether the inode number can be relied on is the parent's answer on the
    // parent's device, else the file system's (asked through Fd); without a
    // descriptor on another device it is not relied on.
    void Adopt(UniqueFd Fd, dev_t Device, ino_t Inode);
    // Makes the directory lost: a file system that is not entered.
    void MarkLost() { lost_ = true; }

    // While pinned, the descriptor is not given back: a read is under way.
    void Pin(bool Pinned) { pinned_ = Pinned; }

private:
    friend class TDescriptorCache;

    std::shared_ptr<TDirNode> parent_;
    std::string name_;
    std::size_t depth_;
    std::uint64_t serial_;
    UniqueFd fd_;
    bool known_ = false; // dev_ and ino_ hold the identity of the first open
    bool lost_ = false;  // renamed, replaced, or refused: never opened again
    bool pinned_ = false;
    bool keepsInodes_ = true; // ino_ identifies it, not only the first open
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// How many directory descriptors searches may hold at once; 0 sizes it again
// from the descriptors free when the next walk starts. Returns the previous one.
std::size_t SetDescriptorBudget(std::size_t Budget);
// The budget in force, sized now when it is not yet.
std::size_t DescriptorBudget();

// Whether the file system of the directory open as DirectoryFd keeps a
// directory's inode number for as long as the directory exists, so that
// (st_dev, st_ino) taken at one open identify it at a later one. False for
// FUSE file systems (exfat-fuse, fusefat, sshfs and many more number an inode
// anew each time the kernel looks it up after forgetting it; the kernel does
// not say which keep them) and for the kernel's FAT and exFAT, which number
// inodes as they are read in. Also false when the file system cannot be told.
bool KeepsInodeNumbers(int DirectoryFd);
