#pragma once

// The descriptors that reach the directories of open searches (DirNode.h).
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
#include <set>
#include <string>
#include <sys/types.h>

class TDirNode;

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
    // pending, or else gives back the shallowest descriptor held but Keep's
    // and takes the budget down to what is held, as the limit is lower than
    // it assumed; false when there is nothing to wait for nor to give.
    bool MakeRoom(const TDirNode* Keep);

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

// How many directory descriptors searches may hold at once; 0 sizes it again
// from the descriptors free when the next walk starts. Returns the previous one.
std::size_t SetDescriptorBudget(std::size_t Budget);
// The budget in force, sized now when it is not yet.
std::size_t DescriptorBudget();
// How many descriptors the searches' directories hold now.
std::size_t HeldDescriptors();
