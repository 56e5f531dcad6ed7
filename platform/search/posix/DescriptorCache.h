#pragma once

// The directories of open searches (TDirNode, below) and the descriptors
// that reach them.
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
// after forgetting it (see InodeNumbers.h): there a reopened directory's inode
// number proves nothing, and trusting it would drop directories that nobody
// touched. Their levels are reopened by name from the nearest ancestor held
// and taken when what is found is a directory on the same device. A directory
// renamed away is still lost there; one replaced by another of the same name
// while its descriptor was given back cannot be told apart, and what is found
// under the name is listed. As the shallowest levels go first, such a file
// system mounted below the drive's root has its own levels reopened only where
// its tree is deeper than the budget.
//
// The cache is one per process and belongs to the GUI thread, as the searches
// do: it locks nothing, and debug builds assert that no other thread uses it
// (SearchThread.h). Read-ahead's workers never touch it; they learn the
// budget left to them through SetReadAheadDescriptorCap. Its opens run on a
// worker all the same (OpenOnReader), so that the window never waits on a
// file system.

#include "UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>

// Where the directories of open searches are; the cache below owns the
// record of each one's descriptor and identity.
//
// Every directory a search reads is a TDirNode: its real name and its parent's
// node, up to the drive root, whose name is the configured path. A child
// search finds its parent's open directory through this chain: its node's
// Parent is the node of the search it was opened from, and the child is
// opened with openat relative to the parent's descriptor. Paths of unbounded
// length are never built. The descriptor a node holds, and when it is given
// back and reopened, is the descriptor cache's affair (below).
// Nodes belong to the GUI thread (SearchThread.h).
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

class TDescriptorCache {
public:
    static TDescriptorCache& Instance();

    // Sets the budget (0: sized from what is free when the next walk starts);
    // returns the previous one.
    std::size_t SetBudget(std::size_t NewBudget);
    // The budget in force, sized now when it is not yet.
    std::size_t Budget();
    // A walk starts: with nothing held, the budget is sized anew from the
    // descriptors free now (unless a test fixed it).
    void WalkStarts();
    // How many descriptors the nodes hold now.
    std::size_t Held() const { return held_.size(); }
    // A number for a new node, higher than any before.
    std::uint64_t NextSerial() { return ++serial_; }

    // Node takes Fd, opened elsewhere, with the identity it was opened with.
    void Adopt(TDirNode& Node, UniqueFd Fd, dev_t Device, ino_t Inode, bool KeepsInodes);
    // Node gives back its descriptor, if it holds one.
    void Forget(TDirNode& Node);
    // Node's descriptor, opened or reopened from the nearest ancestor held.
    int Descriptor(TDirNode& Node, int& Error);
    // Node's descriptor, lent to a worker's job: Node holds none until it is
    // given back (Return; an empty one, when the job hung, is not taken).
    UniqueFd Lend(TDirNode& Node);
    void Return(TDirNode& Node, UniqueFd Fd);
    // For an open that found no descriptor free: waits for the closes still
    // pending, and when none of them nor anything else freed a descriptor
    // since FreedBefore (DescriptorsFreedOnReaders, read before the open),
    // gives back the shallowest descriptor held but Keep's and takes the
    // budget down to what is held, as the limit is lower than it assumed;
    // false when nothing was freed since, and there is nothing to wait for
    // nor to give.
    bool MakeRoom(const TDirNode* Keep, std::uint64_t FreedBefore);

private:
    TDescriptorCache() = default;

    struct ShallowestFirst {
        bool operator()(const TDirNode* A, const TDirNode* B) const;
    };

    template <typename Iterator> bool JoinKnownLevels(Iterator First, Iterator End, Iterator& Last);
    bool OpenLevel(TDirNode& Level, TDirNode* Base, const char* Relative, int& Error);
    void Hold(TDirNode& Node);
    bool GiveBackShallowest(const TDirNode* Keep);

    std::set<TDirNode*, ShallowestFirst> held_;
    std::string joined_;
    std::size_t budget_ = 0;
    std::size_t fixedBudget_ = 0;
    std::uint64_t serial_ = 0;
};

// The budget in force, sized now when it is not yet.
std::size_t DescriptorBudget();
// How many descriptors the searches' directories hold now.
std::size_t HeldDescriptors();
