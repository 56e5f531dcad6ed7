#pragma once

// Read-ahead: the policy that keeps the reader pool (ReaderPool.h) busy ahead
// of the walker, written once for every system. Its jobs (ReadAheadJob.h)
// open, read and order directories in the order the walker will enter them
// (WalkOrder.h), so that the search of a directory read ahead starts at once.
// A worker that has read a directory queues its subdirectories in turn, so
// the workers run many levels ahead of the walker: on a cold cache the walk
// is bound by the latency of directory reads.
//
// The searches' thread is the window's, and it makes no blocking call of the
// file system: every open, stat and read of a walk is a job on the pool. A
// search that reaches a directory no worker has started hurries its job to
// the pool's kept reader, and waits for it with the idle routine running
// every few milliseconds (OpenOnReader, ReadOnReader). Only when no worker
// thread can be started at all does the searches' own thread read. A job the
// pool gives up as hung (a share whose server stopped answering) counts as a
// directory that could not be read.
//
// Workers: kReadersInFlight besides the one kept for hurried jobs, more than
// the cores, since a read that waits on the disk holds no core and a disk
// answers many reads in flight faster than one after another. On a warm
// cache a read holds a core throughout and more readers only take the
// walk's: there ReadersWhileWarm read and the others sleep apart, until a
// read that took as long as one from the disk lets all of them read for a
// while.
//
// Bounded by the budget (ReadAheadBudget.h). What the memory cap holds is
// what the walk wants soonest: the workers read in walk order, but while one
// directory is read the others go on with later ones, and those would fill
// the cap while the walker catches up with the directories that came of the
// first. So a worker that finds no room for the earliest job drops the
// latest result held, when it is later in the walk, with everything read
// below it. A result keeps no handle where the system can find the directory
// again by its identity (TSystem::KeepsChildrenQueued); elsewhere it keeps
// its handle and the search queues its subdirectories.
//
// Locks: the pool's lock guards the walk-order queue and the results held;
// the pool's lock and a job's are never held together.
//
// TSystem gives: THandle (a movable directory handle that closes itself),
// TParent (what a child's open needs of its parent beside the handle),
// TFound (what a read learns of the directory), TListing (its names),
// Read (opens and reads one directory), Duplicate (a second handle for
// jobs to open subdirectories from), ParentOf, KeepsChildrenQueued, and
// Cores and ReadFromDiskSinceAsked for the warm-cache rule.

#include "ReadAheadBudget.h"
#include "ReadAheadJob.h"
#include "ReaderPool.h"
#include "SearchIdle.h"
#include "WalkOrder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Worker threads, besides the one that takes only hurried jobs.
constexpr unsigned kReadersInFlight = 12;
// The readers at work on a warm cache (ReadersWhileWarm), at least and at most.
constexpr unsigned kReadersWhileWarmLeast = 3;
constexpr unsigned kReadersWhileWarmMost = 6;
// Most queued jobs one worker takes at a time (TReadAheadBatchOf).
constexpr std::size_t kReadAheadBatchMost = 8;

// Jobs one worker reads one after another, taken from the walk-order queue in
// one taking of the pool's lock, with what they found handed back in one: on
// a warm cache, where a read takes microseconds, workers that take the lock
// for every directory wait for one another more than they read. Made under
// the pool's lock, so adding to it allocates nothing.
template <typename TSystem> class TReadAheadBatchOf final : public TReaderJob {
public:
    using TJob = TReadAheadJobOf<TSystem>;

    bool Full() const { return count_ == jobs_.size(); }
    // Job, with the reserve counted for it; not when Full.
    void Add(std::shared_ptr<TJob> Job, std::size_t Counted)
    {
        jobs_[count_++] = {std::move(Job), TReadAheadBytes::Adopt(Counted)};
    }

private:
    struct TTaken {
        std::shared_ptr<TJob> Job;
        TReadAheadBytes Reserve;
    };

    // Reads the jobs in turn; stops when the pool stops or the batch is given
    // up, the jobs not read staying Queued for the searches to hurry.
    void Run(TReaderProgress& Progress, std::size_t Counted) override;
    // The job running is given up as hung.
    void GiveUp() override;

    std::array<TTaken, kReadAheadBatchMost> jobs_;
    std::size_t count_ = 0;
    std::mutex mutex_;
    TJob* running_ = nullptr; // under mutex_
    bool givenUp_ = false;    // under mutex_
};

// For tests: what read-ahead holds now (zero once every walk has ended).
struct TReadAheadCounts {
    std::size_t Bytes = 0;
    std::size_t Descriptors = 0;
    std::size_t Workers = 0; // running, not counting those left behind hung
};

template <typename TSystem> class TReadAhead final : public TReaderSchedule {
public:
    using THandle = typename TSystem::THandle;
    using TJob = TReadAheadJobOf<TSystem>;
    using TJobs = std::vector<std::shared_ptr<TJob>>;
    using TResult = TReadAheadResultOf<TSystem>;
    using TFrom = TReadAheadFromOf<TSystem>;
    using THandOver = TReadAheadHandOverOf<TSystem>;
    using TBatch = TReadAheadBatchOf<TSystem>;

    // Never destroyed, as its pool is not.
    static TReadAhead& Instance()
    {
        static TReadAhead& readAhead = *new TReadAhead;
        return readAhead;
    }

    TReaderPool& Pool() { return pool_; }

    // Queues the subdirectories of one directory, to be read in walk order.
    void Submit(TJobs Jobs)
    {
        pool_.Submit([&] { Push(Jobs); });
    }
    // Stops the workers and drops what they read; the next Submit starts
    // them again.
    void Stop() { pool_.Stop(); }

    // A job for each subdirectory Listing names, opened from Parent, each at
    // its place below Place.
    static TJobs SubdirectoryJobs(const typename TSystem::TListing& Listing,
                                  const std::shared_ptr<const TReadAheadHandle<TSystem>>& Parent,
                                  typename TSystem::TParent Facts,
                                  const std::shared_ptr<const TWalkPlace>& Place)
    {
        TJobs jobs;
        jobs.reserve(Listing.Directories());
        Listing.ForEachDirectory([&](std::string_view Name) {
            jobs.push_back(std::make_shared<TJob>(Parent, Facts,
                                                  TWalkPlace::Child(Place, std::string(Name))));
        });
        return jobs;
    }

    // GUI thread: opens Path below From on a worker, and waits for it as Take
    // does: the directory's handle and identity, or the error. The handle lent
    // comes back in the result's Lent, unless the job hung.
    static TResult OpenOnReader(TFrom From, std::string Path)
    {
        return RunForTheSearch(std::move(From), std::move(Path), TReadAheadWork::Open, nullptr);
    }
    // GUI thread: reads the directory Name below From (the drive root's own
    // path when nothing is lent) on a worker, and waits for it; the result
    // keeps its handle. For a search that finds nothing read ahead.
    static TResult ReadOnReader(TFrom From, std::string Name,
                                std::shared_ptr<const TWalkPlace> Place)
    {
        return RunForTheSearch(std::move(From), std::move(Name), TReadAheadWork::Read,
                               std::move(Place));
    }

    // A second handle of Handle for read-ahead jobs to open subdirectories
    // from; null when read-ahead's share of handles is used up.
    std::shared_ptr<const TReadAheadHandle<TSystem>> Share(const THandle& Handle)
    {
        TReadAheadHandle<TSystem> duplicate;
        if (!duplicate.Reserve()) {
            return nullptr;
        }
        duplicate.Assign(TSystem::Duplicate(Handle));
        if (!duplicate) {
            return nullptr;
        }
        return std::make_shared<const TReadAheadHandle<TSystem>>(std::move(duplicate));
    }

    void SetWorkers(unsigned Count) { workersWanted_ = Count; }
    void SetSliceHook(std::function<void(const std::string&)> Hook)
    {
        std::lock_guard lock(hookMutex_);
        hook_ = std::move(Hook);
        hasHook_ = static_cast<bool>(hook_);
    }
    TReadAheadCounts Counts()
    {
        return {budget_.Bytes(), budget_.Handles(), pool_.Workers()};
    }

    // Waits, with the idle routine running, until read-ahead holds fewer
    // handles than now (its reads in flight end, and start no others with the
    // cap taken down); false when it holds none or no worker is at work.
    bool WaitForFewerDescriptors()
    {
        const std::size_t before = budget_.Handles();
        auto idleAt = Clock::now() + kReaderIdleEvery;
        while (before != 0 && budget_.Handles() >= before) {
            if (!pool_.WaitWhileBusy(std::chrono::microseconds(200))) {
                return false;
            }
            if (Clock::now() >= idleAt) {
                SearchIdle();
                pool_.ReapHung();
                idleAt = Clock::now() + kReaderIdleEvery;
            }
        }
        return before != 0;
    }

    // For a search that found no handle free and has none to give back: the
    // jobs still queued let go of their parents' handles (a search reads
    // their directories itself when it gets there); false when none held one.
    bool ShedDescriptors()
    {
        TJobs shed;
        pool_.UnderLock([&] { shed.swap(queue_); });
        for (const auto& job : shed) {
            job->Cancel();
        }
        return !shed.empty();
    }

private:
    friend class TReadAheadJobOf<TSystem>;
    friend class TReadAheadBatchOf<TSystem>;
    using Clock = std::chrono::steady_clock;

    // What a queued job costs beside its name, counted against the memory cap.
    static constexpr std::size_t kQueuedJobBytes = sizeof(TJob) + sizeof(TWalkPlace) + 96;
    static constexpr std::size_t kReadReserve = kReadAheadReadReserve;
    // A directory read from the page cache takes some tens of microseconds;
    // one from a disk hundreds, fewer where the disk is a virtual one that
    // its host caches. A read that slow asks whether it read from the disk;
    // after one that did, every reader reads for kDiskReadsLatelyNs.
    static constexpr auto kDiskRead = std::chrono::microseconds(200);
    static constexpr std::int64_t kDiskReadsLatelyNs = 100'000'000;

    TReadAhead() { budget_.Watch(pool_); }
    ~TReadAhead() override = default;

    // A search's job: hurried at once, and waited for.
    static TResult RunForTheSearch(TFrom From, std::string Name, TReadAheadWork Work,
                                   std::shared_ptr<const TWalkPlace> Place)
    {
        TResult result;
        const auto job =
            std::make_shared<TJob>(std::move(From), std::move(Name), Work, std::move(Place));
        if (!job->Take(result) && !result.OutOfDescriptors) {
            result.Error = result.Error != 0 ? result.Error : EIO;
        }
        if (result.OutOfDescriptors && result.Error == 0) {
            result.Error = EMFILE;
        }
        return result;
    }

    // How many readers read while the cache is warm, where a read holds a
    // core from start to end: one more than the cores this process may run
    // on, from 3 to 6; the floor also stands where the count is unknown (0).
    // Beyond that the readers keep no better pace with the walk and take
    // the lock from one another, and on few cores the walk's core. Asked
    // once: it is asked under the pool's lock.
    static unsigned ReadersWhileWarm()
    {
        static const unsigned readers =
            std::min(std::clamp(TSystem::Cores() + 1, kReadersWhileWarmLeast, kReadersWhileWarmMost),
                     kReadersInFlight);
        return readers;
    }

    // A read that took as long as one from the disk: the cache is cold.
    void DiskRead()
    {
        const std::int64_t now = SteadyNowNs();
        const std::int64_t last = lastDiskRead_.load();
        // Written seldom: on a cold cache every read is this slow.
        if (now - last < kDiskReadsLatelyNs / 4) {
            return;
        }
        lastDiskRead_ = now;
        if (now - last >= kDiskReadsLatelyNs) {
            pool_.MoreReaders();
        }
    }

    // The schedule, under the pool's lock.
    unsigned ReadersWanted() const override
    {
        const unsigned wanted = workersWanted_.load();
        return wanted != 0 ? wanted : kReadersInFlight;
    }
    unsigned ReadersNow() const override
    {
        const unsigned all = ReadersWanted();
        const unsigned warm = ReadersWhileWarm();
        // Many cores: all read, warm or cold, with no clock asked.
        if (warm >= all || workersWanted_.load() != 0 ||
            SteadyNowNs() - lastDiskRead_.load() < kDiskReadsLatelyNs) {
            return all;
        }
        return warm;
    }
    bool CanStart() const override { return !queue_.empty() && budget_.RoomForARead(); }
    bool CanMakeRoom() override { return !queue_.empty() && LaterResultHeld(); }
    std::shared_ptr<TReaderJob> Next(std::unique_lock<std::mutex>& Lock,
                                     std::size_t& Counted) override
    {
        if (budget_.RoomForARead()) {
            budget_.CountReserve();
            Counted = kReadReserve;
            std::shared_ptr<TJob> first = PopNext();
            if (BatchSize() < 2 || queue_.empty() || !budget_.RoomForARead()) {
                return first;
            }
            std::shared_ptr<TBatch> batch;
            try {
                batch = std::make_shared<TBatch>();
            } catch (const std::bad_alloc&) {
                return first;
            }
            const std::size_t size = BatchSize();
            batch->Add(std::move(first), std::exchange(Counted, 0));
            for (std::size_t taken = 1;
                 taken < size && !queue_.empty() && budget_.RoomForARead(); ++taken) {
                budget_.CountReserve();
                batch->Add(PopNext(), kReadReserve);
            }
            return batch;
        }
        if (held_.empty()) {
            return nullptr;
        }
        // Room is made by dropping the latest result, outside the lock: its
        // bytes go back through it.
        std::shared_ptr<TJob> latest = PopLatestHeld();
        Lock.unlock();
        latest->Drop();
        latest.reset();
        Lock.lock();
        return nullptr;
    }
    // How many queued jobs a worker takes at a time: while the disk answers,
    // one, so that each read's subdirectories are queued as soon as it ends;
    // on a warm cache as many as leave the other readers theirs.
    std::size_t BatchSize() const
    {
        if (SteadyNowNs() - lastDiskRead_.load() < kDiskReadsLatelyNs) {
            return 1;
        }
        const std::size_t readers = std::max(1u, ReadersNow());
        return std::clamp<std::size_t>(queue_.size() / (2 * readers), 1, kReadAheadBatchMost);
    }
    // Jobs still queued stay Queued: a search that takes one hurries it, and
    // the last search is closing anyway.
    std::shared_ptr<TReaderJob> TakeAny() override
    {
        TJobs& from = held_.empty() ? queue_ : held_;
        if (from.empty()) {
            return nullptr;
        }
        std::shared_ptr<TJob> job = std::move(from.back());
        from.pop_back();
        return job;
    }

    static bool LaterInTheWalk(const std::shared_ptr<TJob>& A, const std::shared_ptr<TJob>& B)
    {
        return WalkBefore(*B->place_, *A->place_);
    }
    static bool EarlierInTheWalk(const std::shared_ptr<TJob>& A, const std::shared_ptr<TJob>& B)
    {
        return WalkBefore(*A->place_, *B->place_);
    }

    // Under the pool's lock: jobs into the walk-order queue; the next job to
    // read out of it.
    void Push(TJobs& Jobs)
    {
        queue_.reserve(queue_.size() + Jobs.size());
        for (auto& job : Jobs) {
            queue_.push_back(std::move(job));
            std::push_heap(queue_.begin(), queue_.end(), LaterInTheWalk);
        }
    }
    std::shared_ptr<TJob> PopNext()
    {
        std::pop_heap(queue_.begin(), queue_.end(), LaterInTheWalk);
        std::shared_ptr<TJob> job = std::move(queue_.back());
        queue_.pop_back();
        return job;
    }

    // Under the pool's lock: results held, latest in the walk on top; stale
    // entries (taken, cancelled, dropped) are let go on the way.
    bool LaterResultHeld()
    {
        OrderHeld();
        while (!held_.empty()) {
            const std::shared_ptr<TJob>& latest = held_.front();
            if (latest->doneForHeap_.load()) {
                return WalkBefore(*queue_.front()->place_, *latest->place_);
            }
            std::pop_heap(held_.begin(), held_.end(), EarlierInTheWalk);
            held_.pop_back();
        }
        return false;
    }
    std::shared_ptr<TJob> PopLatestHeld()
    {
        OrderHeld();
        std::pop_heap(held_.begin(), held_.end(), EarlierInTheWalk);
        std::shared_ptr<TJob> latest = std::move(held_.back());
        held_.pop_back();
        return latest;
    }
    // Under the pool's lock: the results held made a heap, the first time
    // one is to be dropped since the last tidying. Below the memory cap none
    // is, and a heap kept for every result would cost each worker comparisons
    // of walk places under the lock for every directory it reads.
    void OrderHeld()
    {
        if (!heldIsHeap_) {
            std::make_heap(held_.begin(), held_.end(), EarlierInTheWalk);
            heldIsHeap_ = true;
        }
    }
    // Under the pool's lock: a result read ahead, now Done, that may be
    // dropped for room. Taken results stay held until the results are tidied,
    // once they are twice as many as at the last tidying; the heap is let go
    // there while there is room for reads.
    void Hold(std::shared_ptr<TJob> Job)
    {
        try {
            if (held_.size() >= 2 * heldAfterTidying_ + 256) {
                std::erase_if(held_, [](const auto& Held) { return !Held->doneForHeap_.load(); });
                heldIsHeap_ = false;
                if (!budget_.RoomForARead()) {
                    OrderHeld();
                }
                heldAfterTidying_ = held_.size();
            }
            held_.push_back(std::move(Job));
            if (heldIsHeap_) {
                std::push_heap(held_.begin(), held_.end(), EarlierInTheWalk);
            }
        } catch (const std::bad_alloc&) {
        }
    }

    // What workers hand back, in one taking of the pool's lock: the results,
    // to be dropped should an earlier directory need the room, and the jobs
    // found, queued unless the pool is stopping. A job that cannot be queued
    // stays Queued: the search that reaches it hurries it. Back is left
    // empty, what it held let go outside the lock.
    void HandBack(THandOver& Back)
    {
        if (Back.Empty()) {
            return;
        }
        const bool queues = !Back.Children.empty();
        try {
            pool_.Requeue([&] {
                for (auto& held : Back.Held) {
                    Hold(std::move(held));
                }
                Push(Back.Children);
                return queues;
            });
        } catch (const std::bad_alloc&) {
        }
        Back.Held.clear();
        Back.Children.clear();
    }

    // On a worker: reads a job it has started and hands over what came of it.
    void Finish(TJob& Job, TReadAheadBytes& Reserve, TReaderProgress& Progress, THandOver& Back);
    TReadEnd Read(TJob& Job, TResult& Result, TReadAheadBytes& Reserve,
                  TReadAheadHandle<TSystem>& Handle, TReaderProgress& Progress);
    void QueueChildren(TResult& Result, TReadAheadHandle<TSystem> Handle);
    void CallSliceHook(const std::string& Name)
    {
        if (hasHook_.load()) {
            std::lock_guard lock(hookMutex_);
            if (hook_) {
                hook_(Name);
            }
        }
    }

    TReaderPool pool_{*this, {TSystem::CloseHandedOver, SearchIdle}};
    TReadAheadBudget& budget_ = TReadAheadBudget::Instance();
    // Under the pool's lock. By walk order, the earliest on top (a heap).
    TJobs queue_;
    // The results read ahead and not taken, for dropping when the earliest
    // job finds no room: latest in the walk on top (a heap) once one is to
    // be dropped (OrderHeld).
    TJobs held_;
    bool heldIsHeap_ = true; // otherwise in the order they came
    std::size_t heldAfterTidying_ = 0;
    std::atomic<unsigned> workersWanted_{0};
    // When a read last took as long as one from the disk (SteadyNowNs).
    std::atomic<std::int64_t> lastDiskRead_{std::numeric_limits<std::int64_t>::min() / 2};
    std::mutex hookMutex_;
    std::function<void(const std::string&)> hook_;
    std::atomic<bool> hasHook_{false};
};

#include "ReadAheadJobImpl.h"
