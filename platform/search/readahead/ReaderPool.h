#pragma once

// A pool of threads that run blocking calls for a thread that must not block
// (the window's). It knows nothing of what its jobs read: a schedule decides
// which job comes next and when one may start; the pool runs them, puts the
// jobs a waiting thread hurries before all others, closes descriptors handed
// to it, and gives up a job whose worker does not come back in time.
//
// - Hurried jobs go to one reader kept for them, which sleeps on a condition
//   variable of its own, so that a hurry wakes it and no other; alone, a
//   worker takes every job.
// - A job whose worker has made no progress (Run's calls of Mark) for
//   HungReadTimeout() is given up (GiveUp): its worker is left behind in the
//   kernel, marked to end when it comes back, and another starts in its place.
// - Workers that end are joined at Stop, so that no thread of a walk is left
//   when the next starts (a fork then copies none); one left behind is
//   detached.
//
// Locks: the pool's mutex guards its queues, its workers and, through
// UnderLock and the schedule's calls, what the schedule keeps. A job's Run and
// GiveUp are called without it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// How long a file-system call may go unanswered before the job it was for is
// given up.
constexpr std::chrono::milliseconds kHungReadTimeout{30'000};
std::chrono::milliseconds HungReadTimeout();
// For tests: a shorter time (0 restores kHungReadTimeout).
void SetHungReadTimeout(std::chrono::milliseconds Timeout);

// The steady clock in nanoseconds, as a worker's progress is stamped.
std::int64_t SteadyNowNs();

// How often a thread that waits on the pool runs the idle routine.
constexpr auto kReaderIdleEvery = std::chrono::milliseconds(4);

// For tests: a call at each step of the giving back of descriptors, made on
// the worker that takes it (empty: none), where a test may hold a real close
// back or let it go while a reader's open waits for room.
enum class TReaderPoolStep {
    Closing,       // the closer has taken what was handed over, and closes it next
    Closed,        // and has closed it
    NoDescriptor,  // a worker's open found no descriptor: it looks for room next
    LookedForRoom, // and has decided whether to open again
};
void SetReaderPoolHook(std::function<void(TReaderPoolStep Step)> Hook);

// A worker's sign of life, stamped by a job between its blocking calls.
class TReaderProgress {
public:
    void Mark();
    void Clear() { busySince_ = 0; }
    // When the worker last marked it, in steady-clock nanoseconds; 0: idle.
    std::int64_t BusySince() const { return busySince_.load(); }

private:
    std::atomic<std::int64_t> busySince_{0};
};

class TReaderJob {
public:
    virtual ~TReaderJob() = default;
    // On a worker. Counted is what the schedule counted for it when it picked
    // it (0 for a hurried job); Run owns that from here. A job hurried while
    // also queued may be picked twice: Run tells which of the two runs it.
    virtual void Run(TReaderProgress& Progress, std::size_t Counted) = 0;
    // Its worker has not come back for the hung timeout; called once, on a
    // thread that waits, with no lock held.
    virtual void GiveUp() = 0;
};

// The order of the jobs that are not hurried. Every call is made under the
// pool's lock.
class TReaderSchedule {
public:
    virtual ~TReaderSchedule() = default;
    // How many workers the pool starts, besides the one kept for hurried jobs.
    virtual unsigned ReadersWanted() const = 0;
    // How many of them take queued jobs now; the others sleep apart until
    // MoreReaders.
    virtual unsigned ReadersNow() const { return ReadersWanted(); }
    // A job is queued and may start now.
    virtual bool CanStart() const = 0;
    // A job is queued and room can be made for it.
    virtual bool CanMakeRoom() = 0;
    // The next job with what was counted for it, when CanStart; otherwise
    // makes room, and may let go of Lock for that, and gives null.
    virtual std::shared_ptr<TReaderJob> Next(std::unique_lock<std::mutex>& Lock,
                                             std::size_t& Counted) = 0;
    // Any job queued or held, to be let go while the pool stops; null at the
    // end.
    virtual std::shared_ptr<TReaderJob> TakeAny() = 0;
};

// What the pool calls that is its owner's to give: how a handle handed over
// is closed (none: the pool takes no closes), and what a thread that waits on
// the pool runs every kReaderIdleEvery to keep its window live (none:
// nothing).
struct TReaderPoolCalls {
    void (*Close)(int Handle) = nullptr;
    void (*Idle)() = nullptr;
};

class TReaderPool {
public:
    explicit TReaderPool(TReaderSchedule& Schedule, TReaderPoolCalls Calls = {})
        : schedule_(Schedule), calls_(Calls)
    {
    }
    TReaderPool(const TReaderPool&) = delete;
    TReaderPool& operator=(const TReaderPool&) = delete;
    // Never while a worker runs, or one left behind may come back: an owner
    // keeps its pool for the life of the program.
    ~TReaderPool() = default;

    // Runs Queue under the lock to put jobs into the schedule, starts the
    // workers if none runs (a stopped pool runs again), and wakes one.
    template <typename TQueue> void Submit(TQueue&& Queue)
    {
        {
            std::lock_guard lock(mutex_);
            Queue();
            stopping_ = false;
            if (workers_.empty()) {
                StartWorkers();
            }
        }
        // One wakes; each worker that takes a job wakes the next while it can
        // start one, so that one job does not wake them all.
        wake_.notify_one();
    }
    // The same from a worker, in one taking of the lock for all it hands
    // back: nothing is queued while the pool stops, and a worker is woken
    // when Queue says it queued a job.
    template <typename TQueue> void Requeue(TQueue&& Queue)
    {
        {
            const std::unique_lock lock = LockBriefly();
            if (stopping_ || !Queue()) {
                return;
            }
        }
        wake_.notify_one();
    }
    // Runs Fn under the pool's lock, for what the schedule keeps.
    template <typename TFn> decltype(auto) UnderLock(TFn&& Fn)
    {
        std::lock_guard lock(mutex_);
        return Fn();
    }

    // A thread waits for Job: it goes before every other, to the reader kept
    // for such jobs. False when no worker runs, nor can be started.
    bool Hurry(std::shared_ptr<TReaderJob> Job);
    // ReadersNow has grown: the workers it lets take jobs again wake.
    void MoreReaders();
    // The schedule has room again: a worker waiting for it looks. Takes the
    // lock only when a worker waits: one at work looks when it comes back.
    void RoomMade();
    // Stops the workers and lets go of every job. Waits for each to come back,
    // with the idle routine running (not while an error unwinds), except for
    // one that has hung, which is left behind. Allocates nothing.
    void Stop();
    bool Stopping() const { return stopping_.load(); }
    // Gives up the jobs whose workers have not come back for the hung timeout.
    void ReapHung();
    // One step of a wait for Done on Signal under Lock that keeps the window
    // live: when Done has not come within kReaderIdleEvery, runs the idle
    // routine (unless told not to) and ReapHung with Lock let go.
    template <typename TPredicate>
    void WaitOrIdle(std::unique_lock<std::mutex>& Lock, std::condition_variable& Signal,
                    TPredicate Done, bool Idle = true)
    {
        if (!Signal.wait_for(Lock, kReaderIdleEvery, Done)) {
            Lock.unlock();
            if (Idle && calls_.Idle != nullptr) {
                calls_.Idle();
            }
            ReapHung();
            Lock.lock();
        }
    }

    // Closes Fd on a worker when called on another thread while workers run,
    // so that a close that waits on the file system is no one's wait; false
    // when the caller is to close it itself.
    bool HandOverClose(int Fd);
    // Waits, with the idle routine running, until every close handed over is
    // done; false when none was pending.
    bool WaitForCloses();
    // How many descriptors have been freed so far: closed by the closer, or
    // given back by read-ahead on a worker (DescriptorFreed). Read before an
    // open, it tells once the open has failed for lack of one whether any
    // was freed since: a look at what is queued or closing then cannot, as
    // the closes may have ended between the failure and the look.
    std::uint64_t DescriptorsFreed() const { return freed_.load(); }
    // A descriptor the pool did not close is closed: counted as the closer's are.
    void DescriptorFreed() { ++freed_; }
    // On a worker whose open found no descriptor: closes what was handed over
    // now, and tells whether any descriptor was freed since Before (what
    // DescriptorsFreed said before the open), that is whether to open again.
    bool FreedSince(std::uint64_t Before);
    // Waits up to For while any worker is at a job; false at once when none is.
    bool WaitWhileBusy(std::chrono::microseconds For);

    // Running workers, not counting those left behind hung.
    std::size_t Workers();
    // The calling thread is one of the pool's.
    static bool OnWorker();

private:
    struct TWorker {
        bool HurriedOnly = false;
        unsigned Index = 0;      // among the workers that take queued jobs
        bool LeftBehind = false; // under mutex_: ends when it comes back
        std::thread Thread;
        // Under mutex_. Not an owner: the worker lets go of a job it has run
        // at once, on its own, since the last reference may take much with it
        // (or take the lock as it goes).
        std::weak_ptr<TReaderJob> Job;
        TReaderProgress Progress;
    };

    // The lock, as the workers take it between reads that may take
    // microseconds: one that finds it held tries again for a while before it
    // sleeps on it, as sleeping and being woken cost more than the others
    // hold it.
    std::unique_lock<std::mutex> LockBriefly();
    std::shared_ptr<TReaderJob> NextJob(TWorker& Self, std::size_t& Counted);
    std::shared_ptr<TReaderJob> TakeQueued();
    void CloseHandedOver(std::unique_lock<std::mutex>& Lock);
    void StartWorkers();
    void JoinEnded();
    void Work(TWorker& Self);

    TReaderSchedule& schedule_;
    const TReaderPoolCalls calls_;
    std::mutex mutex_;
    std::condition_variable wake_;  // the readers ahead
    std::condition_variable hurry_; // the reader kept for hurried jobs
    std::condition_variable more_;  // the readers past ReadersNow
    std::condition_variable exited_;
    std::condition_variable closed_;
    std::deque<std::shared_ptr<TReaderJob>> urgent_;
    // Descriptors let go on another thread, for a worker to close.
    std::vector<int> toClose_;
    std::size_t closing_ = 0;
    // Counted after each close, without the lock.
    std::atomic<std::uint64_t> freed_{0};
    std::vector<std::shared_ptr<TWorker>> workers_;
    std::vector<std::shared_ptr<TWorker>> ended_; // to be joined
    // Workers in NextJob's wait; changed under mutex_, read without it.
    std::atomic<unsigned> waiting_{0};
    // Set and cleared under mutex_; read without it between a job's steps.
    std::atomic<bool> stopping_{false};
};
