#include "ReadAhead.h"

#include "InodeNumbers.h"
#include "PseudoFileSystems.h"
#include "SearchIdle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sched.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A link in the tree is never entered: from "/" that would never end.
constexpr int kChildFlags = kRootFlags | O_NOFOLLOW;
// What a queued job costs beside its name, counted against the memory cap.
constexpr std::size_t kQueuedJobBytes = sizeof(TReadAheadJob) + sizeof(TWalkPlace) + 96;
constexpr std::size_t kReadReserve = kReadAheadReadReserve;
// How often a search that waits for a job runs the idle routine.
constexpr auto kIdleEvery = std::chrono::milliseconds(4);

std::atomic<std::int64_t> gHungTimeoutMs{kHungReadTimeout.count()};

// Set on the pool's own threads, which close their descriptors themselves.
thread_local bool tIsWorker = false;

std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

enum class TReadEnd { Read, OutOfDescriptors, Stopped };

// Opens Name below Parent (the drive root's path when there is no parent)
// into Fd and, unless Work only opens, reads it whole into Result, with
// Between called after every slice (it says whether to go on). Errors of the
// directory itself end in Result, as the search would meet them.
template <typename Callback>
TReadEnd ReadDirectory(int ParentFd, dev_t ParentDevice, bool ParentKeepsInodes,
                       const std::string& Name, TReadAheadWork Work, TReadAheadResult& Result,
                       UniqueFd& Fd, Callback Between)
{
    const bool fromParent = ParentFd >= 0;
    Fd = UniqueFd(fromParent ? ::openat(ParentFd, Name.c_str(), kChildFlags)
                             : ::open(Name.c_str(), kRootFlags));
    if (!Fd) {
        if (errno == EMFILE || errno == ENFILE) {
            return TReadEnd::OutOfDescriptors;
        }
        Result.Error = errno;
        return TReadEnd::Read;
    }
    struct stat status {};
    if (::fstat(Fd.Get(), &status) != 0) {
        Result.Error = errno;
        Fd.Reset();
        return TReadEnd::Read;
    }
    Result.Dev = status.st_dev;
    Result.Ino = status.st_ino;
    const bool mountPoint = fromParent && status.st_dev != ParentDevice;
    if (mountPoint && IsPseudoFileSystem(Fd.Get(), status.st_dev)) {
        Result.Pruned = true;
        Fd.Reset();
        return TReadEnd::Read;
    }
    Result.KeepsInodes = fromParent && !mountPoint ? ParentKeepsInodes : KeepsInodeNumbers(Fd.Get());
    if (Work == TReadAheadWork::Open) {
        return TReadEnd::Read;
    }
    while (!Result.Reader.ReadSlice(Fd.Get())) {
        if (!Between()) {
            return TReadEnd::Stopped;
        }
    }
    return TReadEnd::Read;
}

} // namespace

class TReadAheadPool {
public:
    // Never destroyed: a worker left behind in a hung file system may come
    // back at any time, also while the program exits.
    static TReadAheadPool& Instance()
    {
        static TReadAheadPool& pool = *new TReadAheadPool;
        return pool;
    }

    void Submit(std::vector<std::shared_ptr<TReadAheadJob>> Jobs)
    {
        {
            std::lock_guard lock(mutex_);
            Push(Jobs);
            stopping_ = false;
            if (workers_.empty()) {
                StartWorkers();
            }
        }
        // One wakes; each worker that takes a job wakes the next while jobs
        // and room are left, so a taken result does not wake them all.
        wake_.notify_one();
    }

    // A search waits for Job: it goes before every other, to the reader kept
    // for such jobs. False when no worker runs, nor can be started.
    bool Hurry(std::shared_ptr<TReadAheadJob> Job)
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = false;
            if (workers_.empty()) {
                StartWorkers();
                if (workers_.empty()) {
                    return false;
                }
            }
            urgent_.push_back(std::move(Job));
        }
        // The kept reader waits apart, so that this wakes it and no other,
        // and that no wake-up meant for the others is spent on it.
        hurry_.notify_one();
        wake_.notify_one();
        return true;
    }

    // Stops the workers and drops what they read. Waits for each to come back
    // from the file system, with the idle routine running (not while an error
    // unwinds the walk), except for one that has hung, which is left behind.
    // Runs from a search's destructor, also while an error unwinds the walk
    // for want of memory, so it allocates nothing.
    void Stop()
    {
        const bool unwinding = std::uncaught_exceptions() > 0;
        {
            std::unique_lock lock(mutex_);
            stopping_ = true;
            wake_.notify_all();
            hurry_.notify_all();
            while (!workers_.empty()) {
                if (!exited_.wait_for(lock, kIdleEvery, [this] { return workers_.empty(); })) {
                    lock.unlock();
                    if (!unwinding) {
                        SearchIdle();
                    }
                    ReapHung();
                    lock.lock();
                }
            }
        }
        JoinEnded();
        // Jobs still queued stay Queued: a search that takes one hurries it,
        // and the last search is closing anyway. Each goes away outside the
        // lock, since giving its bytes back may take it.
        while (const std::shared_ptr<TReadAheadJob> dropped = TakeQueued()) {
        }
        // What no worker was left to close (every one hung).
        std::unique_lock lock(mutex_);
        if (!toClose_.empty()) {
            CloseHandedOver(lock);
        }
    }

    // Gives up the jobs whose workers have not come back from the file system
    // for the hung timeout: each worker is left behind, marked to end when it
    // returns, and another is started in its place.
    void ReapHung()
    {
        const std::int64_t now = Now();
        const std::int64_t timeout = gHungTimeoutMs.load() * 1'000'000;
        std::vector<std::shared_ptr<TReadAheadJob>> hung;
        {
            std::lock_guard lock(mutex_);
            for (auto worker = workers_.begin(); worker != workers_.end();) {
                const std::int64_t since = (*worker)->BusySince.load();
                if (since == 0 || now - since < timeout) {
                    ++worker;
                    continue;
                }
                (*worker)->LeftBehind = true;
                (*worker)->Thread.detach();
                if ((*worker)->Job) {
                    try {
                        hung.push_back((*worker)->Job);
                    } catch (const std::bad_alloc&) {
                    }
                }
                worker = workers_.erase(worker);
            }
            if (hung.empty()) {
                return;
            }
            if (!stopping_) {
                StartWorkers();
            }
        }
        exited_.notify_all();
        hurry_.notify_all();
        wake_.notify_all();
        for (const auto& job : hung) {
            std::lock_guard jobLock(job->mutex_);
            job->cancelled_ = true;
            job->hung_ = true;
            job->state_ = TReadAheadJob::State::Abandoned;
            job->done_.notify_all();
        }
    }

    // Token accounting: queued jobs' bytes only count; a decrease of the
    // reading bytes that makes room for a read wakes a worker.
    void ChangeQueuedJobBytes(std::size_t From, std::size_t To)
    {
        jobBytes_ += To;
        jobBytes_ -= From;
    }
    bool RoomForQueuedJobs(std::size_t Bytes) const
    {
        return jobBytes_.load() + Bytes <= kReadAheadQueuedJobsCap;
    }

    void ChangeBytes(std::size_t From, std::size_t To)
    {
        if (To >= From) {
            bytes_ += To - From;
            return;
        }
        const std::size_t before = bytes_.fetch_sub(From - To);
        if (before + kReadReserve > Cap()) {
            // Under the lock, so that a worker about to wait sees the change.
            { std::lock_guard lock(mutex_); }
            wake_.notify_one();
        }
    }
    bool ReserveFd()
    {
        std::size_t held = fds_.load();
        while (held < fdCap_.load()) {
            if (fds_.compare_exchange_weak(held, held + 1)) {
                return true;
            }
        }
        return false;
    }
    void ReleaseFd() { --fds_; }

    void SetFdCap(std::size_t Cap) { fdCap_ = Cap; }
    void SetWorkers(unsigned Count) { workersWanted_ = Count; }
    void SetMemoryCap(std::size_t Cap) { memoryCap_ = Cap != 0 ? Cap : kReadAheadMemoryCap; }
    void SetSliceHook(std::function<void(const std::string&)> Hook)
    {
        std::lock_guard lock(hookMutex_);
        hook_ = std::move(Hook);
        hasHook_ = static_cast<bool>(hook_);
    }
    TReadAheadCounts Counts()
    {
        std::lock_guard lock(mutex_);
        return {bytes_.load(), fds_.load(), workers_.size()};
    }

private:
    // One worker thread: what it runs, and since when it has waited on the
    // file system for it (0: idle).
    struct TWorker {
        bool HurriedOnly = false;
        bool LeftBehind = false; // under mutex_: ends when it comes back
        // Joined once it has ended, so that no thread of a walk is left when
        // the next starts (a fork then copies none); detached when left behind.
        std::thread Thread;
        std::shared_ptr<TReadAheadJob> Job; // under mutex_
        std::atomic<std::int64_t> BusySince{0};
    };

    TReadAheadPool() = default;
    ~TReadAheadPool() = delete;

    static bool LaterInTheWalk(const std::shared_ptr<TReadAheadJob>& A,
                               const std::shared_ptr<TReadAheadJob>& B)
    {
        return WalkBefore(*B->place_, *A->place_);
    }

    // Under mutex_: jobs into the walk-order queue; the next job to read out
    // of it, hurried ones first (one of the two is not empty).
    void Push(std::vector<std::shared_ptr<TReadAheadJob>>& Jobs)
    {
        queue_.reserve(queue_.size() + Jobs.size());
        for (auto& job : Jobs) {
            queue_.push_back(std::move(job));
            std::push_heap(queue_.begin(), queue_.end(), LaterInTheWalk);
        }
    }
    std::shared_ptr<TReadAheadJob> PopNext()
    {
        std::shared_ptr<TReadAheadJob> job;
        if (!urgent_.empty()) {
            job = std::move(urgent_.front());
            urgent_.pop_front();
        } else {
            std::pop_heap(queue_.begin(), queue_.end(), LaterInTheWalk);
            job = std::move(queue_.back());
            queue_.pop_back();
        }
        return job;
    }

    // The threads of the workers that have ended, each past its last step.
    void JoinEnded()
    {
        for (;;) {
            std::shared_ptr<TWorker> ended;
            {
                std::lock_guard lock(mutex_);
                if (ended_.empty()) {
                    return;
                }
                ended = std::move(ended_.back());
                ended_.pop_back();
            }
            if (ended->Thread.joinable()) {
                ended->Thread.join();
            }
        }
    }

    std::size_t Cap() const { return memoryCap_.load(); }

    // Under mutex_: results held, latest in the walk on top; stale entries
    // (taken, cancelled, dropped) are let go on the way.
    bool LaterResultHeld()
    {
        while (!held_.empty()) {
            const std::shared_ptr<TReadAheadJob>& latest = held_.front();
            if (latest->doneForHeap_.load()) {
                return WalkBefore(*queue_.front()->place_, *latest->place_);
            }
            std::pop_heap(held_.begin(), held_.end(), EarlierInTheWalk);
            held_.pop_back();
        }
        return false;
    }
    std::shared_ptr<TReadAheadJob> PopLatestHeld()
    {
        std::pop_heap(held_.begin(), held_.end(), EarlierInTheWalk);
        std::shared_ptr<TReadAheadJob> latest = std::move(held_.back());
        held_.pop_back();
        return latest;
    }
    static bool EarlierInTheWalk(const std::shared_ptr<TReadAheadJob>& A,
                                 const std::shared_ptr<TReadAheadJob>& B)
    {
        return WalkBefore(*A->place_, *B->place_);
    }
    // A result read ahead, now Done, that may be dropped for room.
    // Taken results stay in the heap until it is tidied, once it holds
    // twice as many entries as it did at the last tidying.
    void Hold(std::shared_ptr<TReadAheadJob> Job)
    {
        try {
            std::lock_guard lock(mutex_);
            if (held_.size() >= 2 * heldAfterTidying_ + 256) {
                std::erase_if(held_, [](const auto& Held) { return !Held->doneForHeap_.load(); });
                std::make_heap(held_.begin(), held_.end(), EarlierInTheWalk);
                heldAfterTidying_ = held_.size();
            }
            held_.push_back(std::move(Job));
            std::push_heap(held_.begin(), held_.end(), EarlierInTheWalk);
        } catch (const std::bad_alloc&) {
        }
    }
    bool RoomForARead() const { return bytes_.load() + kReadReserve <= Cap(); }

    unsigned WorkerCount() const
    {
        const unsigned wanted = workersWanted_.load();
        return wanted != 0 ? wanted : ReadersInFlight();
    }

    std::shared_ptr<TReadAheadJob> TakeQueued()
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<TReadAheadJob> job;
        if (!held_.empty()) {
            job = std::move(held_.back());
            held_.pop_back();
        } else if (!urgent_.empty() || !queue_.empty()) {
            job = PopNext();
        }
        return job;
    }

    // The next job for Self with its reserve counted, or null when it is to
    // end. Hurried jobs first; the kept reader takes no other.
    std::shared_ptr<TReadAheadJob> NextJob(TWorker& Self, TReadAheadBytes& Reserve)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const bool closer = Self.HurriedOnly || workers_.size() == 1;
            (Self.HurriedOnly ? hurry_ : wake_).wait(lock, [&] {
                return stopping_ || Self.LeftBehind || !urgent_.empty() ||
                       (closer && !toClose_.empty()) ||
                       (!Self.HurriedOnly && !queue_.empty() &&
                        (RoomForARead() || LaterResultHeld()));
            });
            if (!toClose_.empty() && (closer || stopping_) && !Self.LeftBehind) {
                CloseHandedOver(lock);
                continue;
            }
            if (stopping_ || Self.LeftBehind || !urgent_.empty() || RoomForARead()) {
                break;
            }
            // Room is made by dropping the latest result, outside the lock:
            // its bytes go back through it.
            std::shared_ptr<TReadAheadJob> latest = PopLatestHeld();
            lock.unlock();
            latest->Drop();
            latest.reset();
            lock.lock();
        }
        if (stopping_ || Self.LeftBehind) {
            return nullptr;
        }
        if (urgent_.empty()) {
            // Counted under the lock: two workers cannot both pass the check
            // for the last room there is.
            Reserve.Resize(kReadReserve);
        }
        std::shared_ptr<TReadAheadJob> job = PopNext();
        if (!Self.HurriedOnly && !queue_.empty() && RoomForARead()) {
            wake_.notify_one();
        }
        Self.Job = job;
        return job;
    }

public:
    bool HandOverClose(int Fd)
    {
        if (tIsWorker) {
            return false;
        }
        try {
            std::lock_guard lock(mutex_);
            if (workers_.empty()) {
                return false;
            }
            toClose_.push_back(Fd);
            if (toClose_.size() > 1) {
                return true; // the closer is woken already
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        hurry_.notify_one();
        wake_.notify_one();
        return true;
    }

    bool WaitForFewerDescriptors()
    {
        const std::size_t before = fds_.load();
        auto idleAt = Clock::now() + kIdleEvery;
        while (before != 0 && fds_.load() >= before) {
            {
                std::unique_lock lock(mutex_);
                const bool busy = std::any_of(workers_.begin(), workers_.end(), [](const auto& W) {
                    return W->BusySince.load() != 0;
                });
                if (!busy) {
                    return false;
                }
                // Released descriptors are not signalled: look again soon.
                exited_.wait_for(lock, std::chrono::microseconds(200));
            }
            if (Clock::now() >= idleAt) {
                SearchIdle();
                ReapHung();
                idleAt = Clock::now() + kIdleEvery;
            }
        }
        return before != 0;
    }

    bool ShedDescriptors()
    {
        std::vector<std::shared_ptr<TReadAheadJob>> shed;
        {
            std::lock_guard lock(mutex_);
            shed.swap(queue_);
        }
        for (const auto& job : shed) {
            job->Cancel();
        }
        return !shed.empty();
    }

    bool WaitForCloses()
    {
        std::unique_lock lock(mutex_);
        const bool pending = !toClose_.empty() || closing_ != 0;
        while ((!toClose_.empty() || closing_ != 0) && !workers_.empty()) {
            if (!closed_.wait_for(lock, kIdleEvery,
                                  [this] { return toClose_.empty() && closing_ == 0; })) {
                lock.unlock();
                SearchIdle();
                ReapHung();
                lock.lock();
            }
        }
        return pending;
    }

private:
    // On a worker: closes what is handed over now; false when there was none.
    bool CloseWhatWasHandedOver()
    {
        std::unique_lock lock(mutex_);
        if (toClose_.empty()) {
            return false;
        }
        CloseHandedOver(lock);
        return true;
    }

    // Under mutex_, which it lets go while it closes what was handed over.
    void CloseHandedOver(std::unique_lock<std::mutex>& Lock)
    {
        std::vector<int> closing;
        closing.swap(toClose_);
        closing_ += closing.size();
        Lock.unlock();
        for (const int fd : closing) {
            ::close(fd);
        }
        Lock.lock();
        closing_ -= closing.size();
        closed_.notify_all();
    }

    // Under mutex_. As many as the system lets start: with none, a search
    // reads on its own thread.
    void StartWorkers()
    {
        const unsigned wanted = WorkerCount() + 1;
        try {
            while (workers_.size() < wanted) {
                auto worker = std::make_shared<TWorker>();
                worker->HurriedOnly = std::none_of(workers_.begin(), workers_.end(),
                                                   [](const auto& W) { return W->HurriedOnly; });
                workers_.push_back(worker);
                try {
                    worker->Thread = std::thread([this, worker] { Work(*worker); });
                } catch (...) {
                    workers_.pop_back();
                    throw;
                }
            }
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        if (workers_.size() == 1) {
            // Alone, it reads ahead too.
            workers_.front()->HurriedOnly = false;
        }
    }

    void Work(TWorker& Self)
    {
        tIsWorker = true;
        for (;;) {
            TReadAheadBytes reserve;
            const std::shared_ptr<TReadAheadJob> job = NextJob(Self, reserve);
            if (!job) {
                break;
            }
            bool mine = false;
            {
                std::lock_guard jobLock(job->mutex_);
                if (job->state_ == TReadAheadJob::State::Queued) {
                    job->state_ = TReadAheadJob::State::Running;
                    mine = true;
                }
            }
            if (mine) {
                Self.BusySince = Now();
                Finish(*job, reserve, Self);
                Self.BusySince = 0;
            }
            std::lock_guard lock(mutex_);
            Self.Job.reset();
            if (Self.LeftBehind) {
                break;
            }
        }
        {
            std::lock_guard lock(mutex_);
            const auto self = std::find_if(workers_.begin(), workers_.end(),
                                           [&Self](const auto& Worker) { return Worker.get() == &Self; });
            if (self != workers_.end()) {
                try {
                    ended_.push_back(*self);
                } catch (const std::bad_alloc&) {
                    (*self)->Thread.detach();
                }
                workers_.erase(self);
            }
        }
        exited_.notify_all();
    }

    // Reads a job this worker started and hands over what came of it.
    void Finish(TReadAheadJob& Job, TReadAheadBytes& Reserve, TWorker& Self)
    {
        TReadAheadResult result;
        TReadAheadBytes held;
        TReadAheadBytes heldJobs(TReadAheadBytes::TFor::QueuedJobs);
        std::vector<std::shared_ptr<TReadAheadJob>> children;
        TReadEnd end = TReadEnd::Stopped;
        bool outOfMemory = false;
        // Its subdirectories' places are made from it.
        result.Place = Job.place_;
        try {
            TReadAheadFd fd;
            end = Read(Job, result, Reserve, fd, Self);
            if (end == TReadEnd::Read) {
                // A hurried job opened past read-ahead's share of descriptors:
                // its descriptor is the search's, which can give it back
                // when it runs short, so the search queues its subdirectories.
                if (Job.work_ == TReadAheadWork::ReadAhead && fd.Counted()) {
                    QueueChildren(result, std::move(fd));
                } else {
                    result.Kept = std::move(fd);
                }
                held.Resize(result.Reader.Bytes());
                heldJobs.Resize(result.Children.size() * kQueuedJobBytes);
                children = result.Children;
            }
        } catch (const std::bad_alloc&) {
            end = TReadEnd::Stopped;
            outOfMemory = true;
        }
        Reserve.Resize(0);
        std::shared_ptr<const TReadAheadFd> parent;
        TReadAheadResult dropped;
        TReadAheadBytes droppedBytes;
        bool droppable = false;
        {
            std::lock_guard jobLock(Job.mutex_);
            // A hurried job that could not be finished is told as it is: the
            // search asks again once it has given descriptors back, or reads
            // it on its own thread, where there may be memory still.
            const bool told = Job.Hurried() && (end == TReadEnd::OutOfDescriptors || outOfMemory);
            if (Job.state_ != TReadAheadJob::State::Running) {
                // Given up while it hung: nobody takes it.
                dropped = std::move(result);
                droppedBytes = std::move(held);
                children.clear();
            } else if (told && outOfMemory && !Job.cancelled_) {
                dropped = std::move(result);
                children.clear();
                Job.outOfMemory_ = true;
                Job.state_ = TReadAheadJob::State::Done;
            } else if ((end == TReadEnd::Read || told) && !Job.cancelled_) {
                result.OutOfDescriptors = end == TReadEnd::OutOfDescriptors;
                result.ReadAheadDescriptors = fds_.load();
                result.Lent = std::move(Job.lent_);
                Job.result_ = std::move(result);
                Job.bytes_ = std::move(held);
                Job.jobBytes_ = std::move(heldJobs);
                Job.state_ = TReadAheadJob::State::Done;
                droppable = Job.work_ == TReadAheadWork::ReadAhead && !Job.Hurried() &&
                            end == TReadEnd::Read;
                Job.doneForHeap_ = droppable;
                parent = std::move(Job.parent_);
            } else {
                dropped = std::move(result);
                droppedBytes = std::move(held);
                children.clear();
                // Cancelled: nobody takes it. Cut short (the caps, the pool
                // stopping): left to the search that reaches it, which reads
                // it itself; its parent's descriptor goes back now, not when
                // the walk gets there.
                Job.state_ = TReadAheadJob::State::Abandoned;
                parent = std::move(Job.parent_);
            }
            Job.done_.notify_all();
        }
        // Outside the job's lock: the pool's lock is never taken under it.
        // The search may already have taken the result; the workers skip the
        // jobs it has cancelled since.
        if (droppable) {
            Hold(Job.shared_from_this());
        }
        Requeue(std::move(children));
    }

    // How the read ended; anything but Read leaves the job unfinished (the
    // pool stops, the job is cancelled, no descriptor is to be had, the
    // directory alone would pass the memory cap before it was hurried).
    TReadEnd Read(TReadAheadJob& Job, TReadAheadResult& Result, TReadAheadBytes& Reserve,
                  TReadAheadFd& Fd, TWorker& Self)
    {
        // A hurried job's descriptor is the searches' own, not read-ahead's.
        if (!Fd.Reserve() && !Job.Hurried()) {
            return TReadEnd::Stopped;
        }
        UniqueFd opened;
        const auto read = [&] {
            return ReadDirectory(
                Job.ParentFd(), Job.parentDevice_, Job.parentKeepsInodes_, Job.Name(), Job.work_,
                Result, opened, [&] {
                    Self.BusySince = Now();
                    CallSliceHook(Job.Name());
                    Reserve.Resize(std::max(kReadReserve, Result.Reader.Bytes()));
                    const bool fits =
                        Result.Reader.Bytes() <= kReadReserve || bytes_.load() <= Cap();
                    return (fits || Job.Hurried()) && !stopping_.load() &&
                           !Job.cancelled_.load();
                });
        };
        TReadEnd end = read();
        if (end == TReadEnd::OutOfDescriptors && CloseWhatWasHandedOver()) {
            // The descriptors the search let go wait for a worker to close
            // them, perhaps for this very one.
            end = read();
        }
        Fd.Assign(std::move(opened));
        return end;
    }

    void CallSliceHook(const std::string& Name)
    {
        if (hasHook_.load()) {
            std::lock_guard lock(hookMutex_);
            if (hook_) {
                hook_(Name);
            }
        }
    }

    // The jobs of Result's subdirectories, opened from its own descriptor,
    // which they keep until they are read; the result itself keeps none.
    void QueueChildren(TReadAheadResult& Result, TReadAheadFd Fd)
    {
        if (!Fd || Result.Reader.Error() != 0) {
            return;
        }
        if (!Result.KeepsInodes ||
            !RoomForQueuedJobs(Result.Reader.Directories() * kQueuedJobBytes)) {
            // The search could not tell this directory again by its number,
            // or there is no room for more queued jobs: it takes the
            // descriptor, and queues the subdirectories itself.
            Result.Kept = std::move(Fd);
            return;
        }
        if (Result.Reader.Directories() != 0) {
            Result.Children =
                SubdirectoryJobs(Result.Reader, std::make_shared<const TReadAheadFd>(std::move(Fd)),
                                 Result.Dev, true, Result.Place);
        }
        Result.ChildrenQueued = true;
    }

    // Jobs a worker found, queued unless the pool is stopping. A job that
    // cannot be queued stays Queued: the search that reaches it hurries it.
    void Requeue(std::vector<std::shared_ptr<TReadAheadJob>> Jobs)
    {
        if (Jobs.empty()) {
            return;
        }
        try {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            Push(Jobs);
        } catch (const std::bad_alloc&) {
            return;
        }
        wake_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // the readers ahead
    std::condition_variable hurry_; // the reader kept for hurried jobs
    std::condition_variable exited_;
    std::condition_variable closed_;
    // Descriptors let go on the searches' thread, for a worker to close.
    std::vector<int> toClose_;
    std::size_t closing_ = 0;
    // By walk order, the earliest on top (a heap); hurried jobs before all.
    std::vector<std::shared_ptr<TReadAheadJob>> queue_;
    // The results read ahead and not taken, latest in the walk on top (a
    // heap), for dropping when the earliest job finds no room.
    std::vector<std::shared_ptr<TReadAheadJob>> held_;
    std::size_t heldAfterTidying_ = 0;
    std::deque<std::shared_ptr<TReadAheadJob>> urgent_;
    std::vector<std::shared_ptr<TWorker>> workers_;
    std::vector<std::shared_ptr<TWorker>> ended_; // to be joined
    // Set and cleared under mutex_; read without it between a read's slices.
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> bytes_{0};
    std::atomic<std::size_t> jobBytes_{0};
    std::atomic<std::size_t> fds_{0};
    std::atomic<std::size_t> fdCap_{0};
    std::atomic<std::size_t> memoryCap_{kReadAheadMemoryCap};
    std::atomic<unsigned> workersWanted_{0};
    std::mutex hookMutex_;
    std::function<void(const std::string&)> hook_;
    std::atomic<bool> hasHook_{false};
};

TReadAheadBytes::TReadAheadBytes(TReadAheadBytes&& Other) noexcept
    : bytes_(std::exchange(Other.bytes_, 0)), queuedJobs_(Other.queuedJobs_)
{
}

TReadAheadBytes& TReadAheadBytes::operator=(TReadAheadBytes&& Other) noexcept
{
    if (this != &Other) {
        Resize(0);
        bytes_ = std::exchange(Other.bytes_, 0);
        queuedJobs_ = Other.queuedJobs_;
    }
    return *this;
}

void TReadAheadBytes::Resize(std::size_t Bytes)
{
    if (Bytes != bytes_) {
        if (queuedJobs_) {
            TReadAheadPool::Instance().ChangeQueuedJobBytes(bytes_, Bytes);
        } else {
            TReadAheadPool::Instance().ChangeBytes(bytes_, Bytes);
        }
        bytes_ = Bytes;
    }
}

TReadAheadFd::TReadAheadFd(TReadAheadFd&& Other) noexcept
    : fd_(std::move(Other.fd_)), counted_(std::exchange(Other.counted_, false))
{
}

TReadAheadFd& TReadAheadFd::operator=(TReadAheadFd&& Other) noexcept
{
    if (this != &Other) {
        Reset();
        fd_ = std::move(Other.fd_);
        counted_ = std::exchange(Other.counted_, false);
    }
    return *this;
}

bool TReadAheadFd::Reserve()
{
    if (!counted_) {
        counted_ = TReadAheadPool::Instance().ReserveFd();
    }
    return counted_;
}

UniqueFd TReadAheadFd::Release()
{
    UniqueFd fd = std::move(fd_);
    Reset();
    return fd;
}

void TReadAheadFd::Reset()
{
    fd_.Reset();
    if (std::exchange(counted_, false)) {
        TReadAheadPool::Instance().ReleaseFd();
    }
}

TReadAheadJob::TReadAheadJob(std::shared_ptr<const TReadAheadFd> Parent, dev_t ParentDevice,
                             bool ParentKeepsInodes, std::shared_ptr<const TWalkPlace> Place)
    : parent_(std::move(Parent)), parentDevice_(ParentDevice),
      parentKeepsInodes_(ParentKeepsInodes), work_(TReadAheadWork::ReadAhead),
      place_(std::move(Place))
{
}

TReadAheadJob::TReadAheadJob(TReadAheadFrom From, std::string Name, TReadAheadWork Work,
                             std::shared_ptr<const TWalkPlace> Place)
    : lent_(std::move(From.Lent)), parentDevice_(From.Device),
      parentKeepsInodes_(From.KeepsInodes), work_(Work), place_(std::move(Place)),
      name_(std::move(Name))
{
}

bool TReadAheadJob::Take(TReadAheadResult& Result)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (state_ == State::Queued && !Hurried()) {
            hurried_ = true;
            lock.unlock();
            if (!TReadAheadPool::Instance().Hurry(shared_from_this())) {
                lock.lock();
                return ReadHere(lock, Result);
            }
            lock.lock();
            continue;
        }
        if (state_ == State::Done || state_ == State::Dropped || state_ == State::Abandoned) {
            break;
        }
        // A cold or slow directory may take a worker a while: the window
        // stays live, and a worker that hangs is given up.
        if (!done_.wait_for(lock, kIdleEvery, [this] {
                return state_ == State::Done || state_ == State::Dropped ||
                       state_ == State::Abandoned || (state_ == State::Queued && !Hurried());
            })) {
            lock.unlock();
            SearchIdle();
            TReadAheadPool::Instance().ReapHung();
            lock.lock();
        }
    }
    if (hung_) {
        Result = TReadAheadResult{};
        Result.Error = ETIMEDOUT;
        Result.Place = place_;
        return true;
    }
    if (state_ != State::Done) {
        return false;
    }
    doneForHeap_ = false;
    if (outOfMemory_) {
        // Its worker found no memory to read it: the search's own thread may
        // (each thread allocates from an arena of its own), else the error
        // reaches the walk's caller from here.
        outOfMemory_ = false;
        state_ = State::Queued;
        return ReadHere(lock, Result);
    }
    state_ = State::Abandoned;
    Result = std::move(result_);
    const TReadAheadBytes released = std::move(bytes_);
    const TReadAheadBytes releasedJobs = std::move(jobBytes_);
    lock.unlock();
    if (Result.OutOfDescriptors) {
        return false;
    }
    if (Result.Kept) {
        Result.Fd = Result.Kept.Release();
    }
    return true;
}

bool TReadAheadJob::ReadHere(std::unique_lock<std::mutex>& Lock, TReadAheadResult& Result)
{
    if (state_ != State::Queued) {
        return false;
    }
    state_ = State::Running;
    Lock.unlock();
    UniqueFd fd;
    const TReadEnd end = ReadDirectory(ParentFd(), parentDevice_, parentKeepsInodes_, Name(), work_,
                                       Result, fd, [] {
                                           SearchIdle();
                                           return true;
                                       });
    Result.Fd = std::move(fd);
    Result.Lent = std::move(lent_);
    Result.Place = place_;
    Result.OutOfDescriptors = end == TReadEnd::OutOfDescriptors;
    Result.ReadAheadDescriptors = ReadAheadCounts().Descriptors;
    Lock.lock();
    state_ = State::Abandoned;
    return end == TReadEnd::Read;
}

void TReadAheadJob::Drop()
{
    std::vector<std::shared_ptr<TReadAheadJob>> children;
    TReadAheadResult dropped;
    TReadAheadBytes droppedBytes;
    TReadAheadBytes droppedJobBytes;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Done || !doneForHeap_) {
            return;
        }
        doneForHeap_ = false;
        state_ = State::Dropped;
        children = std::move(result_.Children);
        dropped = std::move(result_);
        droppedBytes = std::move(bytes_);
        droppedJobBytes = std::move(jobBytes_);
    }
    for (const auto& child : children) {
        child->Cancel();
    }
}

void TReadAheadJob::Cancel()
{
    std::vector<std::shared_ptr<TReadAheadJob>> pending;
    CancelOne(pending);
    while (!pending.empty()) {
        const std::shared_ptr<TReadAheadJob> job = std::move(pending.back());
        pending.pop_back();
        job->CancelOne(pending);
    }
}

void TReadAheadJob::CancelOne(std::vector<std::shared_ptr<TReadAheadJob>>& Pending)
{
    // Destroyed after the lock is let go: giving bytes back may take the
    // pool's lock.
    TReadAheadResult dropped;
    TReadAheadBytes droppedBytes;
    TReadAheadBytes droppedJobBytes;
    std::shared_ptr<const TReadAheadFd> parent;
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    if (state_ == State::Running) {
        // The worker drops what it read.
        return;
    }
    const bool held = state_ == State::Done;
    if (state_ == State::Queued) {
        // Its parent's descriptor goes back now, not when a worker pops the
        // job from the queue to skip it.
        parent = std::move(parent_);
    }
    state_ = State::Abandoned;
    doneForHeap_ = false;
    if (!held) {
        return;
    }
    // A search cancels from its destructor, also while an error unwinds the
    // walk for want of memory: nothing here may throw. The children move out
    // first; should Pending find no room for them, each is cancelled here.
    std::vector<std::shared_ptr<TReadAheadJob>> children = std::move(result_.Children);
    dropped = std::move(result_);
    droppedBytes = std::move(bytes_);
    droppedJobBytes = std::move(jobBytes_);
    if (Pending.empty()) {
        Pending.swap(children);
        return;
    }
    try {
        Pending.insert(Pending.end(), std::make_move_iterator(children.begin()),
                       std::make_move_iterator(children.end()));
    } catch (const std::bad_alloc&) {
        lock.unlock();
        for (const std::shared_ptr<TReadAheadJob>& child : children) {
            child->Cancel();
        }
    }
}

std::vector<std::shared_ptr<TReadAheadJob>>
SubdirectoryJobs(const TDirectoryReader& Reader, const std::shared_ptr<const TReadAheadFd>& Parent,
                 dev_t Device, bool KeepsInodes, const std::shared_ptr<const TWalkPlace>& Place)
{
    std::vector<std::shared_ptr<TReadAheadJob>> jobs;
    jobs.reserve(Reader.Directories());
    Reader.ForEachDirectory([&](std::string_view Name) {
        jobs.push_back(std::make_shared<TReadAheadJob>(Parent, Device, KeepsInodes,
                                                       TWalkPlace::Child(Place, std::string(Name))));
    });
    return jobs;
}

void ReadAhead(std::vector<std::shared_ptr<TReadAheadJob>> Jobs)
{
    TReadAheadPool::Instance().Submit(std::move(Jobs));
}

void StopReadAhead()
{
    TReadAheadPool::Instance().Stop();
}

void SetReadAheadDescriptorCap(std::size_t Cap)
{
    TReadAheadPool::Instance().SetFdCap(Cap);
}

void SetReadAheadWorkers(unsigned Count)
{
    TReadAheadPool::Instance().SetWorkers(Count);
}

unsigned ReadersInFlight()
{
    // The cores this process may run on, which a container's or taskset's
    // affinity makes fewer than the machine's; the floor also stands where
    // the count is unknown (0).
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    return std::clamp(3 * cores, 6u, 12u);
}

namespace {

// A search's job: hurried at once, and waited for.
TReadAheadResult RunForTheSearch(TReadAheadFrom From, std::string Name, TReadAheadWork Work,
                                 std::shared_ptr<const TWalkPlace> Place)
{
    TReadAheadResult result;
    const auto job =
        std::make_shared<TReadAheadJob>(std::move(From), std::move(Name), Work, std::move(Place));
    if (!job->Take(result) && !result.OutOfDescriptors) {
        result.Error = result.Error != 0 ? result.Error : EIO;
    }
    if (result.OutOfDescriptors && result.Error == 0) {
        result.Error = EMFILE;
    }
    return result;
}

} // namespace

TReadAheadResult OpenOnReader(TReadAheadFrom From, std::string Path)
{
    return RunForTheSearch(std::move(From), std::move(Path), TReadAheadWork::Open, nullptr);
}

TReadAheadResult ReadOnReader(TReadAheadFrom From, std::string Name,
                              std::shared_ptr<const TWalkPlace> Place)
{
    return RunForTheSearch(std::move(From), std::move(Name), TReadAheadWork::Read,
                           std::move(Place));
}

bool CloseOnReader(int Fd)
{
    return TReadAheadPool::Instance().HandOverClose(Fd);
}

bool WaitForReadAheadDescriptors()
{
    return TReadAheadPool::Instance().WaitForFewerDescriptors();
}

bool ShedReadAheadDescriptors()
{
    return TReadAheadPool::Instance().ShedDescriptors();
}

bool WaitForClosesOnReaders()
{
    return TReadAheadPool::Instance().WaitForCloses();
}

std::chrono::milliseconds HungReadTimeout()
{
    return std::chrono::milliseconds(gHungTimeoutMs.load());
}

void SetHungReadTimeout(std::chrono::milliseconds Timeout)
{
    gHungTimeoutMs = Timeout.count() > 0 ? Timeout.count() : kHungReadTimeout.count();
}

std::shared_ptr<const TReadAheadFd> ShareWithReadAhead(int Fd)
{
    TReadAheadFd duplicate;
    if (!duplicate.Reserve()) {
        return nullptr;
    }
    duplicate.Assign(UniqueFd(::fcntl(Fd, F_DUPFD_CLOEXEC, 0)));
    if (!duplicate) {
        return nullptr;
    }
    return std::make_shared<const TReadAheadFd>(std::move(duplicate));
}

TReadAheadCounts ReadAheadCounts()
{
    return TReadAheadPool::Instance().Counts();
}

void SetReadAheadMemoryCap(std::size_t Cap)
{
    TReadAheadPool::Instance().SetMemoryCap(Cap);
}

void SetReadAheadSliceHook(std::function<void(const std::string& Name)> Hook)
{
    TReadAheadPool::Instance().SetSliceHook(std::move(Hook));
}
