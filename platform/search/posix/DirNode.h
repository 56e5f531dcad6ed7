#pragma once

// Where the directories of open searches are.
//
// Every directory a search reads is a TDirNode: its real name and its parent's
// node, up to the drive root, whose name is the configured path. A child
// search finds its parent's open directory through this chain: its node's
// Parent is the node of the search it was opened from, and the child is
// opened with openat relative to the parent's descriptor. Paths of unbounded
// length are never built. The descriptor a node holds, and when it is given
// back and reopened, is the descriptor cache's affair (DescriptorCache.h).
// Nodes belong to the GUI thread (SearchThread.h).

#include "UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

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
    // The real name in the parent; the configured path for the drive root.
    const std::string& Name() const { return name_; }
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
    // Takes a descriptor opened elsewhere (by a worker) with its identity,
    // and whether its file system keeps inode numbers, as the worker found.
    void Adopt(UniqueFd Fd, dev_t Device, ino_t Inode, bool KeepsInodes);
    // Makes the directory lost: a file system that is not entered.
    void MarkLost() { lost_ = true; }

private:
    friend class TDescriptorCache;

    std::shared_ptr<TDirNode> parent_;
    std::string name_;
    std::size_t depth_;
    std::uint64_t serial_;
    UniqueFd fd_;
    bool known_ = false; // dev_ and ino_ hold the identity of the first open
    bool lost_ = false;  // renamed, replaced, or refused: never opened again
    bool keepsInodes_ = true; // ino_ identifies it, not only the first open
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};
