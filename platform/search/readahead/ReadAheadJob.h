#pragma once

// One directory for read-ahead (ReadAhead.h): what a job is given, what it
// finds, and its life from queued to taken. A job is written once for every
// system; TSystem is that system's directory reader, which opens a directory
// from its parent's handle and reads its names (see PosixDirectories.h for
// what it gives).
//
// A job's state: Queued until a worker, the search's own thread or a cancel
// takes it; Running while one thread reads it; then Done (a result waits to
// be taken), Dropped (read, then given up for room: the search reads it again
// when it comes to it) or Abandoned (taken, cancelled, cut short or given up
// as hung). Only the thread that moved it to Running touches its result and
// parent until it leaves that state.
//
// Locks: state_, result_, the tokens and hung_ under the job's mutex_; the
// pool's lock is never taken under it, so what a job lets go of is moved out
// and destroyed after.

#include "ReadAheadBudget.h"
#include "ReaderPool.h"
#include "WalkOrder.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

template <typename TSystem> class TReadAhead;
template <typename TSystem> class TReadAheadJobOf;
template <typename TSystem> class TReadAheadBatchOf;

// What workers hand back to the walk-order queue, in one taking of the pool's
// lock however many jobs they read: the results that may be dropped for room,
// and the jobs of the subdirectories they found.
template <typename TSystem> struct TReadAheadHandOverOf {
    std::vector<std::shared_ptr<TReadAheadJobOf<TSystem>>> Held;
    std::vector<std::shared_ptr<TReadAheadJobOf<TSystem>>> Children;
    bool Empty() const { return Held.empty() && Children.empty(); }
};

// What a job does with the directory it opens.
enum class TReadAheadWork {
    ReadAhead, // read it, and queue its subdirectories
    Read,      // read it for a search that reads it now: keep its handle
    Open,      // only open it, for the search's handle cache: keep its handle
};

// How a read ended; anything but Read leaves the job unfinished (the pool
// stops, the job is cancelled, no handle is to be had, the directory alone
// would pass the memory cap before it was hurried).
enum class TReadEnd { Read, OutOfDescriptors, Stopped };

// A directory handle counted against read-ahead's share of the budget until
// it is closed. Taken only through Reserve, which fails at the cap.
template <typename TSystem> class TReadAheadHandle {
public:
    using THandle = typename TSystem::THandle;

    TReadAheadHandle() = default;
    TReadAheadHandle(TReadAheadHandle&& Other) noexcept
        : handle_(std::move(Other.handle_)), counted_(std::exchange(Other.counted_, false))
    {
    }
    TReadAheadHandle& operator=(TReadAheadHandle&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            handle_ = std::move(Other.handle_);
            counted_ = std::exchange(Other.counted_, false);
        }
        return *this;
    }
    TReadAheadHandle(const TReadAheadHandle&) = delete;
    TReadAheadHandle& operator=(const TReadAheadHandle&) = delete;
    ~TReadAheadHandle() { Reset(); }

    // A place in the count, to be filled with Assign; false at the cap.
    bool Reserve()
    {
        if (!counted_) {
            counted_ = TReadAheadBudget::Instance().ReserveHandle();
        }
        return counted_;
    }
    void Assign(THandle Handle) { handle_ = std::move(Handle); }
    const THandle& Handle() const { return handle_; }
    explicit operator bool() const { return static_cast<bool>(handle_); }
    bool Counted() const { return counted_; }
    // Hands the handle over uncounted, to a search that adopts it.
    THandle Release()
    {
        THandle handle = std::move(handle_);
        Reset();
        return handle;
    }
    void Reset()
    {
        // On a worker it closes here; on the search's thread the closer's
        // close counts it, once done.
        const bool closed = static_cast<bool>(handle_) && TReaderPool::OnWorker();
        handle_ = THandle();
        if (std::exchange(counted_, false)) {
            TReadAheadBudget::Instance().ReleaseHandle(closed);
        }
    }

private:
    THandle handle_;
    bool counted_ = false;
};

// What a worker found where the walker would have looked. TSystem::TFound is
// what the system learns of the directory besides its names (on POSIX its
// device, inode and whether the file system keeps inode numbers).
template <typename TSystem> struct TReadAheadResultOf : TSystem::TFound {
    using THandle = typename TSystem::THandle;
    using TJobs = std::vector<std::shared_ptr<TReadAheadJobOf<TSystem>>>;

    int Error = 0;       // the error of opening or reading, as the search would meet it
    bool Pruned = false; // a file system that is listed but not entered
    // No handle was to be had: the search gives some back and asks again.
    bool OutOfDescriptors = false;
    THandle Fd;                    // empty unless the search's own thread read it, or Kept was
    TReadAheadHandle<TSystem> Kept; // a worker's handle the search is to adopt
    typename TSystem::TListing Reader;
    // The parent's handle that a search lent its job, given back.
    THandle Lent;
    // Where the directory comes in the walk; its subdirectories' places
    // are made from it.
    std::shared_ptr<const TWalkPlace> Place;
    // The jobs of the subdirectories, already queued, when ChildrenQueued;
    // otherwise the search queues them itself once it takes the result.
    bool ChildrenQueued = false;
    TJobs Children;
};

// Where a search's job opens its directory from: the parent's handle, lent by
// the search for the job (Name is the subdirectory's real name, or a relative
// path below it), or, with none, the drive root's own path. The handle comes
// back with the result; a job given up while it hangs keeps it, so that no
// number the search closes can be handed out again under it.
template <typename TSystem> struct TReadAheadFromOf {
    typename TSystem::THandle Lent;
    typename TSystem::TParent Parent;
};

template <typename TSystem>
class TReadAheadJobOf final : public TReaderJob,
                            public std::enable_shared_from_this<TReadAheadJobOf<TSystem>> {
public:
    using THandle = typename TSystem::THandle;
    using TParent = typename TSystem::TParent;
    using TResult = TReadAheadResultOf<TSystem>;
    using TJobs = typename TResult::TJobs;

    // A subdirectory to read ahead, at Place, below Parent.
    TReadAheadJobOf(std::shared_ptr<const TReadAheadHandle<TSystem>> Parent, TParent Facts,
                  std::shared_ptr<const TWalkPlace> Place)
        : parent_(std::move(Parent)), facts_(Facts), work_(TReadAheadWork::ReadAhead),
          place_(std::move(Place))
    {
    }
    TReadAheadJobOf(TReadAheadFromOf<TSystem> From, std::string Name, TReadAheadWork Work,
                  std::shared_ptr<const TWalkPlace> Place)
        : lent_(std::move(From.Lent)), facts_(From.Parent), work_(Work), place_(std::move(Place)),
          name_(std::move(Name))
    {
    }
    ~TReadAheadJobOf() override = default;
    TReadAheadJobOf(const TReadAheadJobOf&) = delete;
    TReadAheadJobOf& operator=(const TReadAheadJobOf&) = delete;

    // GUI thread: the result, when a worker has read it, else hurried to the
    // front and waited for with the idle routine running. False when it must
    // be asked for again the search's own way (a worker could not finish it
    // for lack of handles: OutOfDescriptors is then set). A job whose worker
    // hung gives a result with the error ETIMEDOUT. One whose worker ran out
    // of memory is read on the calling thread, the only blocking read left to
    // it, as is every job when no worker thread can start.
    bool Take(TResult& Result);
    // GUI thread: the search it belongs to is closing. Drops what was read,
    // and what was read below it, without recursion however deep.
    void Cancel();

    // The subdirectory's real name, as its parent's reader gave it.
    const std::string& Name() const { return place_ ? place_->Name() : name_; }
    const std::shared_ptr<const TWalkPlace>& Place() const { return place_; }

private:
    friend class TReadAhead<TSystem>;
    friend class TReadAheadBatchOf<TSystem>;
    enum class State { Queued, Running, Done, Dropped, Abandoned };

    // For the pool: reads the job on a worker, unless another worker, the
    // search or a cancel has taken it first; and gives it up when its worker
    // hangs, as a directory that could not be read.
    void Run(TReaderProgress& Progress, std::size_t Counted) override;
    void GiveUp() override;
    // Run's read, with what came of it put into Back for the caller to hand
    // back; true when the read waited on the disk.
    bool RunHere(TReaderProgress& Progress, TReadAheadBytes& Reserve,
                 TReadAheadHandOverOf<TSystem>& Back);

    // Cancels this job alone; the jobs of its subdirectories, when it was
    // read, go to Pending.
    void CancelOne(TJobs& Pending);
    // Gives up what a worker read for it, and the jobs below it.
    void Drop();
    // Where no worker can run: reads the job on the calling thread.
    bool ReadHere(std::unique_lock<std::mutex>& Lock, TResult& Result);
    bool Hurried() const { return hurried_.load(std::memory_order_relaxed); }

    // The handle it opens from; null for the drive root.
    const THandle* ParentHandle() const
    {
        if (parent_) {
            return &parent_->Handle();
        }
        return lent_ ? &lent_ : nullptr;
    }

    std::shared_ptr<const TReadAheadHandle<TSystem>> parent_; // dropped once the job is read
    THandle lent_;                                            // a search's job: back with the result
    const TParent facts_;
    const TReadAheadWork work_;
    const std::shared_ptr<const TWalkPlace> place_;
    const std::string name_; // when there is no place
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Queued;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> hurried_{false};     // a search waits for it: no cap holds it back
    std::atomic<bool> doneForHeap_{false}; // Done, read ahead, and may be dropped
    bool hung_ = false;                    // given up: its worker did not come back
    bool outOfMemory_ = false;             // hurried, and its worker ran out of memory
    TResult result_;
    TReadAheadBytes bytes_;    // what result_ holds
    TReadAheadBytes jobBytes_; // its children's jobs
};
