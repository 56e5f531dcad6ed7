#pragma once

// Read-ahead: the policy that keeps the reader pool (ReaderPool.h) busy ahead
// of the walker. Its jobs open, read and order directories in the order the
// walker will enter them (WalkOrder.h), so that the search of a directory read
// ahead starts at once. A worker that has read a directory queues its
// subdirectories in turn, so the workers run many levels ahead of the walker:
// on a cold cache the walk is bound by the latency of directory reads.
//
// The searches' thread is the window's, and it makes no blocking call of the
// file system: every open, stat and read of a walk is a job on the pool.
// A search that reaches a directory no worker has started hurries its job to
// the pool's kept reader, and waits for it with the idle routine running every
// few milliseconds; the descriptor cache reopens directories the same way
// (OpenOnReader). Only when no worker thread can be started at all does the
// searches' own thread read. A job the pool gives up as hung (a share whose
// server stopped answering) counts as a directory that could not be read.
//
// Workers: kReadersInFlight, 12, besides the one kept for hurried jobs: more
// than the cores, since a read that waits on the disk holds no core, and a
// disk answers many reads in flight faster than one after another. On a warm
// cache, though, a read holds a core throughout and more readers only take
// the walk's: there ReadersWhileWarm read, three a core from 6 to 12, and the
// others sleep apart. A reader whose read took a millisecond and read blocks
// from the disk (its thread's ru_inblock) lets all of them read for the next
// 100 ms. On two cores, a cold 1M scan then took 0.85 of the time it took with
// 6 readers, with less processor time; warm, 12 readers were 5 to 10% slower
// than 6. On a warm cache the readers sleep on the memory cap most of the time.
//
// Bounded, by move-only tokens that give themselves back when they go away,
// so no count can drift:
// - Memory: a TReadAheadBytes token holds the bytes of every result not yet
//   taken and, from before a read starts, the read in progress (its reserve
//   first, then what it has read). The jobs queued for a result's
//   subdirectories are counted apart, against a cap of their own
//   (kReadAheadQueuedJobsCap): a directory of thousands of subdirectories
//   must not stop the reading of the first of them; past that cap a result's
//   subdirectories are queued by the search that takes it.
//   A worker starts a read only when the total plus the reserve stays under
//   the cap; a read that alone would pass it waits to be hurried. A hurried
//   job is the search's own read and is bounded by nothing but the directory.
//   What the cap holds is what the walk wants soonest: the workers read in
//   walk order, but while one directory is read the others go on with later
//   ones, and those would fill the cap while the walker catches up with the
//   directories that came of the first. So a worker that finds no room for
//   the earliest job drops the latest result held, when it is later in the
//   walk, with everything read below it (the search reads it itself when it
//   comes to it).
// - Descriptors: a TReadAheadFd token holds each descriptor read-ahead keeps,
//   which is one per directory whose subdirectories wait in the queue (they
//   are opened from it) and one per read in progress. A result keeps none: the
//   search adopts the directory's identity and reopens it, with the identity
//   check, only in the rare case it needs it. On a file system that numbers
//   inodes anew (KeepsInodeNumbers) that check proves nothing, so there a
//   result keeps its descriptor and the search queues its subdirectories.
//   Read-ahead and the searches draw from one budget: the searches publish
//   what they leave free; a hurried job's descriptors are the searches' own.
//
// Threads, locks and who owns what:
// - Lock order: the pool's lock and a job's mutex_ are never held together.
//   A token that gives bytes back may take the pool's lock, so none goes away
//   under a job's lock: what a job drops is moved out and destroyed after.
// - TReadAhead: the walk-order queue and the results held under the pool's
//   lock; the counters bytes_, fds_ and the caps are atomics changed by tokens
//   and the GUI thread, and bytes_ crossing below the cap is signalled through
//   the pool (RoomMade). It and its pool are never destroyed.
// - TReadAheadJob: state_, result_, cancelled_, hurried_ under the job's
//   mutex_; while state_ is Running only the thread running it touches
//   result_ and parent_. parent_ and the const fields are set at construction.
// - TReadAheadResult: owned by whichever thread holds it; never shared.

#include "DirectoryReader.h"
#include "ReaderPool.h"
#include "UniqueFd.h"
#include "WalkOrder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
    // Counted against the cap on queued jobs instead of the reading one.
    enum class TFor { Reading, QueuedJobs };
    explicit TReadAheadBytes(TFor For) : queuedJobs_(For == TFor::QueuedJobs) {}
    // Takes over bytes counted already against the reading cap.
    static TReadAheadBytes Adopt(std::size_t Counted);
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
    bool queuedJobs_ = false;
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
    bool Counted() const { return counted_; }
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
    // No descriptor was to be had: the search gives some back and asks again.
    bool OutOfDescriptors = false;
    UniqueFd Fd;         // empty unless the search's own thread read it, or Kept was
    TReadAheadFd Kept;   // a worker's descriptor the search is to adopt
    dev_t Dev = 0;
    ino_t Ino = 0;
    bool KeepsInodes = true; // the file system keeps inode numbers
    TDirectoryReader Reader;
    // The parent's descriptor that a search lent its job, given back.
    UniqueFd Lent;
    // Where the directory comes in the walk; its subdirectories' places
    // are made from it.
    std::shared_ptr<const TWalkPlace> Place;
    // The jobs of the subdirectories, already queued, when ChildrenQueued;
    // otherwise the search queues them itself once it takes the result.
    bool ChildrenQueued = false;
    std::vector<std::shared_ptr<TReadAheadJob>> Children;
};

// What a job does with the directory it opens.
enum class TReadAheadWork {
    ReadAhead, // read it, and queue its subdirectories
    Read,      // read it for a search that reads it now: keep its descriptor
    Open,      // only open it, for the descriptor cache: keep its descriptor
};

// Where a search's job opens its directory from: the parent's descriptor,
// lent by the search for the job (Name is the subdirectory's real name, or a
// relative path below it), or, with none, the drive root's own path. The
// descriptor comes back with the result; a job given up while it hangs keeps
// it, so that no number the search closes can be handed out again under it.
struct TReadAheadFrom {
    UniqueFd Lent;
    dev_t Device = 0;
    bool KeepsInodes = true;
};

class TReadAheadJob final : public TReaderJob,
                            public std::enable_shared_from_this<TReadAheadJob> {
public:
    // A subdirectory to read ahead, at Place, below Parent.
    TReadAheadJob(std::shared_ptr<const TReadAheadFd> Parent, dev_t ParentDevice,
                  bool ParentKeepsInodes, std::shared_ptr<const TWalkPlace> Place);
    TReadAheadJob(TReadAheadFrom From, std::string Name, TReadAheadWork Work,
                  std::shared_ptr<const TWalkPlace> Place);
    ~TReadAheadJob() override = default;
    TReadAheadJob(const TReadAheadJob&) = delete;
    TReadAheadJob& operator=(const TReadAheadJob&) = delete;

    // GUI thread: the result, when a worker has read it, else hurried to the
    // front and waited for with the idle routine running. False when it must
    // be asked for again the search's own way (a worker could not finish it
    // for lack of descriptors: OutOfDescriptors is then set). A job whose
    // worker hung gives a result with the error ETIMEDOUT. One whose worker
    // ran out of memory is read on the calling thread, the only blocking
    // read left to it, as is every job when no worker thread can start.
    bool Take(TReadAheadResult& Result);
    // GUI thread: the search it belongs to is closing. Drops what was read,
    // and what was read below it, without recursion however deep.
    void Cancel();

    // The subdirectory's real name, as its parent's reader gave it.
    const std::string& Name() const { return place_ ? place_->Name() : name_; }
    const std::shared_ptr<const TWalkPlace>& Place() const { return place_; }

private:
    friend class TReadAhead;
    // For the pool: reads the job on a worker, unless another worker, the
    // search or a cancel has taken it first; and gives it up when its worker
    // hangs, as a directory that could not be read.
    void Run(TReaderProgress& Progress, std::size_t Counted) override;
    void GiveUp() override;
    // Dropped: read, then given up to make room for a directory the walk
    // comes to sooner; the search reads it itself when it gets there.
    enum class State { Queued, Running, Done, Dropped, Abandoned };

    // Cancels this job alone; the jobs of its subdirectories, when it was
    // read, go to Pending.
    void CancelOne(std::vector<std::shared_ptr<TReadAheadJob>>& Pending);
    // Gives up what a worker read for it, and the jobs below it.
    void Drop();
    // Where no worker can run: reads the job on the calling thread.
    bool ReadHere(std::unique_lock<std::mutex>& Lock, TReadAheadResult& Result);
    bool Hurried() const { return hurried_.load(std::memory_order_relaxed); }

    int ParentFd() const { return parent_ ? parent_->Get() : lent_.Get(); }
    bool FromRoot() const { return !parent_ && !lent_; }

    std::shared_ptr<const TReadAheadFd> parent_; // dropped once the job is read
    UniqueFd lent_;                              // a search's job: back with the result
    const dev_t parentDevice_;
    const bool parentKeepsInodes_;
    const TReadAheadWork work_;
    const std::shared_ptr<const TWalkPlace> place_;
    const std::string name_; // when there is no place
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Queued;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> hurried_{false}; // a search waits for it: no cap holds it back
    std::atomic<bool> doneForHeap_{false}; // Done, read ahead, and may be dropped
    bool hung_ = false;                // given up: its worker did not come back
    bool outOfMemory_ = false;         // hurried, and its worker ran out of memory
    TReadAheadResult result_;
    TReadAheadBytes bytes_;    // what result_ holds
    TReadAheadBytes jobBytes_; // its children's jobs
};

// GUI thread: opens Path below From on a worker, and waits for it as Take
// does: the directory's descriptor and identity, or the error. For the
// descriptor cache's reopens, which Path may join several levels for.
// The descriptor lent comes back in the result's Lent, unless the job hung.
TReadAheadResult OpenOnReader(TReadAheadFrom From, std::string Path);
// GUI thread: reads the directory Name below From (the drive root's own path
// when nothing is lent) on a worker, and waits for it; the result keeps its
// descriptor. For a search that finds nothing read ahead.
TReadAheadResult ReadOnReader(TReadAheadFrom From, std::string Name,
                              std::shared_ptr<const TWalkPlace> Place);

// Closes Fd on a worker, when called on another thread while workers run, so
// that the window's thread never waits on a share's close either; false when
// the caller is to close it itself.
bool CloseOnReader(int Fd);
// Waits, with the idle routine running, until every close handed to the
// workers is done, for a search short of descriptors; false when none was
// pending.
bool WaitForClosesOnReaders();
// How many descriptors the workers' closes and read-ahead's give-backs have
// freed so far (TReaderPool::DescriptorsFreed): a search reads it before an
// open, for the descriptor cache to tell after a failure whether any was
// freed since.
std::uint64_t DescriptorsFreedOnReaders();
// For a search that found no descriptor free and has none to give back: the
// jobs still queued let go of their parents' descriptors (a search reads
// their directories itself when it gets there); false when none held one.
bool ShedReadAheadDescriptors();
// Then: waits, with the idle routine running, until read-ahead holds fewer
// descriptors than now (its reads in flight end, and start no others with the
// cap taken down); false when it holds none or no worker is at work.
bool WaitForReadAheadDescriptors();

// A job for each subdirectory Reader lists, opened from Parent (on Device,
// keeping inode numbers or not), each at its place below Place.
std::vector<std::shared_ptr<TReadAheadJob>>
SubdirectoryJobs(const TDirectoryReader& Reader, const std::shared_ptr<const TReadAheadFd>& Parent,
                 dev_t Device, bool KeepsInodes, const std::shared_ptr<const TWalkPlace>& Place);
// Queues the subdirectories of one directory, to be read in walk order.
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

constexpr std::size_t kReadAheadMemoryCap = 16u << 20;
constexpr std::size_t kReadAheadQueuedJobsCap = 4u << 20;
// Counted for a read before it starts: most directories read in one slice and
// hold less than this.
constexpr std::size_t kReadAheadReadReserve = 64u << 10;
// Worker threads, besides the one that takes only hurried jobs: as many reads
// in flight as a disk answers faster together than one after another.
constexpr unsigned kReadersInFlight = 12;

// For tests: what read-ahead holds now (zero once every walk has ended), a
// smaller memory cap (0 restores kReadAheadMemoryCap), and a call a worker
// makes after every slice it reads (empty: none).
struct TReadAheadCounts {
    std::size_t Bytes = 0;
    std::size_t Descriptors = 0;
    std::size_t Workers = 0; // running, not counting those left behind hung
};
TReadAheadCounts ReadAheadCounts();
void SetReadAheadMemoryCap(std::size_t Cap);
void SetReadAheadSliceHook(std::function<void(const std::string& Name)> Hook);
