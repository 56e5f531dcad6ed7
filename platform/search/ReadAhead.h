#pragma once

// Read-ahead: while the walker lists one directory, worker threads open, read
// and order the directories below it, so that the search of a directory that
// was read ahead starts at once. A worker that has read a directory queues its
// subdirectories in turn, so the workers run many levels ahead of the walker:
// on a cold cache the walk is bound by the latency of directory reads, and
// workers only one level ahead were mostly still reading the very directory
// the walker waited for. Nothing of it shows outside the search: a search
// takes a result that is ready, waits (with the idle routine running every few
// milliseconds) for one that is being read, and reads on its own thread a
// directory that no worker has started or one a worker could not finish.
//
// Workers: ReadersInFlight(), three a core, from 6 to 12: more than the
// cores, since a read that waits on the disk holds no core, and a disk answers
// many reads in flight faster than one after another. But each reader's
// wake-ups and disk requests cost processor time too, which a cold walk on
// few cores is short of: on two cores, 6 readers listed a cold tree of a
// million entries in about 0.8 of the time 12 took, and 4 were slower again.
// On a warm cache the readers sleep on the memory cap most of the time.
//
// Bounded, by move-only tokens that give themselves back when they go away,
// so no count can drift:
// - Memory: a TReadAheadBytes token holds the bytes of every result not yet
//   taken, the jobs queued for its subdirectories, and, from before a read
//   starts, the read in progress (its reserve first, then what it has read).
//   A worker starts a read only when the total plus the reserve stays under
//   the cap; a read that alone would pass it is left to the search.
// - Descriptors: a TReadAheadFd token holds each descriptor read-ahead keeps,
//   which is one per directory whose subdirectories wait in the queue (they
//   are opened from it) and one per read in progress. A result keeps none: the
//   search adopts the directory's identity and reopens it, with the identity
//   check, only in the rare case it needs it. On a file system that numbers
//   inodes anew (KeepsInodeNumbers) that check proves nothing, so there a
//   result keeps its descriptor and the search queues its subdirectories.
//   Read-ahead and the searches draw from one budget: the searches publish
//   what they leave free.
//
// Threads, locks and who owns what:
// - Lock order: the pool's mutex_ and a job's mutex_ are never held together.
//   A token that gives bytes back may take the pool's lock, so none goes away
//   under a job's lock: what a job drops is moved out and destroyed after.
// - TReadAheadPool: queue_, workers_ under mutex_ (workers_ only ever touched
//   by the GUI thread); stopping_ written under mutex_, read anywhere; the
//   counters bytes_, fds_ and the caps are atomics changed by tokens and the
//   GUI thread, and bytes_ crossing below the cap is signalled under mutex_.
// - TReadAheadJob: state_, result_, cancelled_ under the job's mutex_; while
//   state_ is Running only the thread running it touches result_ and
//   parent_. parent_ and the const fields are set at construction.
// - TReadAheadResult: owned by whichever thread holds it; never shared.

#include "UniqueFd.h"
#include "DirectoryReader.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

class TReadAheadJob;

// Bytes counted against read-ahead's memory cap for as long as the token lives.
class TReadAheadBytes {
public:
    TReadAheadBytes() = default;
    TReadAheadBytes(TReadAheadBytes&& Other) noexcept;
    TReadAheadBytes& operator=(TReadAheadBytes&& Other) noexcept;
    TReadAheadBytes(const TReadAheadBytes&) = delete;
    TReadAheadBytes& operator=(const TReadAheadBytes&) = delete;
    ~TReadAheadBytes() { Resize(0); }

    // Counts Bytes instead of what it counted.
    void Resize(std::size_t Bytes);
    std::size_t Size() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
};

// A descriptor counted against read-ahead's share of the budget until it is
// closed. Taken only through TReadAheadFd::Reserve, which fails at the cap.
class TReadAheadFd {
public:
    TReadAheadFd() = default;
    TReadAheadFd(TReadAheadFd&& Other) noexcept;
    TReadAheadFd& operator=(TReadAheadFd&& Other) noexcept;
    TReadAheadFd(const TReadAheadFd&) = delete;
    TReadAheadFd& operator=(const TReadAheadFd&) = delete;
    ~TReadAheadFd() { Reset(); }

    // A place in the count, to be filled with Assign; false at the cap.
    bool Reserve();
    void Assign(UniqueFd Fd) { fd_ = std::move(Fd); }
    int Get() const { return fd_.Get(); }
    explicit operator bool() const { return static_cast<bool>(fd_); }
    // Hands the descriptor over uncounted, to a search that adopts it.
    UniqueFd Release();
    void Reset();

private:
    UniqueFd fd_;
    bool counted_ = false;
};

// What a worker found where the walker would have looked.
struct TReadAheadResult {
    int Error = 0;       // the error of opening or reading, as the search would meet it
    bool Pruned = false; // a file system that is listed but not entered
    UniqueFd Fd;         // empty unless the search's own thread read it, or Kept was
    TReadAheadFd Kept;   // a worker's descriptor the search is to adopt
    dev_t Dev = 0;
    ino_t Ino = 0;
    bool KeepsInodes = true; // the file system keeps inode numbers
    TDirectoryReader Reader;
    // The jobs of the subdirectories, already queued, when ChildrenQueued;
    // otherwise the search queues them itself once it takes the result.
    bool ChildrenQueued = false;
    std::vector<std::shared_ptr<TReadAheadJob>> Children;
};

class TReadAheadJob {
public:
    TReadAheadJob(std::shared_ptr<const TReadAheadFd> Parent, dev_t ParentDevice,
                  bool ParentKeepsInodes, std::string Name);
    ~TReadAheadJob() = default;
    TReadAheadJob(const TReadAheadJob&) = delete;
    TReadAheadJob& operator=(const TReadAheadJob&) = delete;

    // GUI thread: the result, when a worker read it, or read here from the
    // parent's descriptor when no worker had started; false when it must be
    // read the search's own way (a worker could not finish it, or no
    // descriptor is to be had).
    bool Take(TReadAheadResult& Result);
    // GUI thread: the search it belongs to is closing. Drops what was read,
    // and what was read below it, without recursion however deep.
    void Cancel();

    // The subdirectory's real name, as its parent's reader gave it.
    const std::string& Name() const { return name_; }

private:
    friend class TReadAheadPool;
    enum class State { Queued, Running, Done, Abandoned };

    // Cancels this job alone; the jobs of its subdirectories, when it was
    // read, go to Pending.
    void CancelOne(std::vector<std::shared_ptr<TReadAheadJob>>& Pending);

    std::shared_ptr<const TReadAheadFd> parent_; // dropped once the job is read
    const dev_t parentDevice_;
    const bool parentKeepsInodes_;
    const std::string name_;
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Queued;
    std::atomic<bool> cancelled_{false};
    TReadAheadResult result_;
    TReadAheadBytes bytes_; // what result_ holds, and its children's jobs
};

// Queues the subdirectories of one directory, to be read before those queued
// earlier: the walker enters the newest directory's subdirectories first.
void ReadAhead(std::vector<std::shared_ptr<TReadAheadJob>> Jobs);
// Stops the workers and drops what they read; the next ReadAhead starts them
// again.
void StopReadAhead();
// How many descriptors read-ahead may hold: what the searches leave of the
// budget they share.
void SetReadAheadDescriptorCap(std::size_t Cap);
// How many workers the next start has; 0 is the default.
void SetReadAheadWorkers(unsigned Count);
// The descriptor Fd duplicated for read-ahead jobs to open subdirectories
// from; null when read-ahead's share of descriptors is used up.
std::shared_ptr<const TReadAheadFd> ShareWithReadAhead(int Fd);

constexpr std::size_t kReadAheadMemoryCap = 4u << 20;
// Counted for a read before it starts: most directories read in one slice and
// hold less than this.
constexpr std::size_t kReadAheadReadReserve = 64u << 10;
// Three worker threads a core, at least 6 and at most 12.
unsigned ReadersInFlight();

// For tests: what read-ahead holds now (zero once every walk has ended), a
// smaller memory cap (0 restores kReadAheadMemoryCap), and a call a worker
// makes after every slice it reads (empty: none).
struct TReadAheadCounts {
    std::size_t Bytes = 0;
    std::size_t Descriptors = 0;
};
TReadAheadCounts ReadAheadCounts();
void SetReadAheadMemoryCap(std::size_t Cap);
void SetReadAheadSliceHook(std::function<void(const std::string& Name)> Hook);
