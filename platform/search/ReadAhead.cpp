#include "ReadAhead.h"

#include "InodeNumbers.h"
#include "PseudoFileSystems.h"
#include "SearchIdle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kChildFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
// What a queued job costs beside its name, counted against the memory cap.
constexpr std::size_t kQueuedJobBytes = sizeof(TReadAheadJob) + 64;
constexpr std::size_t kReadReserve = kReadAheadReadReserve;

enum class TReadEnd { Read, OutOfDescriptors, Stopped };

// Opens Name below ParentFd into Fd and reads it whole into Result, with
// Between called after every slice (it says whether to go on). Errors of the
// directory itself end in Result, as the search would meet them.
template <typename Callback>
TReadEnd ReadDirectory(int ParentFd, dev_t ParentDevice, bool ParentKeepsInodes,
                       const std::string& Name, TReadAheadResult& Result, UniqueFd& Fd,
                       Callback Between)
{
    Fd = UniqueFd(::openat(ParentFd, Name.c_str(), kChildFlags));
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
    if (status.st_dev != ParentDevice && IsPseudoFileSystem(Fd.Get(), status.st_dev)) {
        Result.Pruned = true;
        Fd.Reset();
        return TReadEnd::Read;
    }
    Result.KeepsInodes =
        status.st_dev == ParentDevice ? ParentKeepsInodes : KeepsInodeNumbers(Fd.Get());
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
    static TReadAheadPool& Instance()
    {
        static TReadAheadPool pool;
        return pool;
    }

    ~TReadAheadPool() { Stop(); }

    void Submit(std::vector<std::shared_ptr<TReadAheadJob>> Jobs)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.insert(queue_.begin(), std::make_move_iterator(Jobs.begin()),
                          std::make_move_iterator(Jobs.end()));
            stopping_ = false;
        }
        if (workers_.empty()) {
            StartWorkers();
        }
        // One wakes; each worker that takes a job wakes the next while jobs
        // and room are left, so a taken result does not wake them all.
        wake_.notify_one();
    }

    // Runs from a search's destructor, also while an error unwinds the walk
    // for want of memory, so it allocates nothing: not even an empty deque to
    // swap the queue into, which takes memory in this library.
    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        workers_.clear();
        // Jobs still queued stay Queued: a search that takes one reads it
        // itself, and the last search is closing anyway. Each goes away
        // outside the lock, since giving its bytes back may take it.
        while (const std::shared_ptr<TReadAheadJob> dropped = TakeQueued()) {
        }
    }

    // Token accounting; a decrease that makes room for a read wakes a worker.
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
    TReadAheadCounts Counts() const { return {bytes_.load(), fds_.load()}; }

private:
    std::size_t Cap() const { return memoryCap_.load(); }
    bool RoomForARead() const { return bytes_.load() + kReadReserve <= Cap(); }

    unsigned WorkerCount() const
    {
        const unsigned wanted = workersWanted_.load();
        return wanted != 0 ? wanted : ReadersInFlight();
    }

    std::shared_ptr<TReadAheadJob> TakeQueued()
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return nullptr;
        }
        std::shared_ptr<TReadAheadJob> job = std::move(queue_.front());
        queue_.pop_front();
        return job;
    }

    // The next job to read with its reserve counted, or null when stopping.
    std::shared_ptr<TReadAheadJob> NextJob(TReadAheadBytes& Reserve)
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || (!queue_.empty() && RoomForARead()); });
        if (stopping_) {
            return nullptr;
        }
        std::shared_ptr<TReadAheadJob> job = std::move(queue_.front());
        queue_.pop_front();
        // Counted under the lock: two workers cannot both pass the check
        // for the last room there is.
        Reserve.Resize(kReadReserve);
        if (!queue_.empty() && RoomForARead()) {
            wake_.notify_one();
        }
        return job;
    }

    // As many as the system lets start: with none, every queued job is left
    // to the search, which reads a directory itself when no worker took it.
    void StartWorkers()
    {
        try {
            for (unsigned i = 0; i < WorkerCount(); ++i) {
                workers_.emplace_back([this] { Work(); });
            }
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }

    void Work()
    {
        for (;;) {
            TReadAheadBytes reserve;
            const std::shared_ptr<TReadAheadJob> job = NextJob(reserve);
            if (!job) {
                return;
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
                Finish(*job, reserve);
            }
        }
    }

    // Reads a job this worker started and hands over what came of it.
    void Finish(TReadAheadJob& Job, TReadAheadBytes& Reserve)
    {
        TReadAheadResult result;
        TReadAheadBytes held;
        std::vector<std::shared_ptr<TReadAheadJob>> children;
        bool complete = false;
        try {
            TReadAheadFd fd;
            complete = Read(Job, result, Reserve, fd);
            if (complete) {
                QueueChildren(result, std::move(fd));
                held.Resize(result.Reader.Bytes() + result.Children.size() * kQueuedJobBytes);
                children = result.Children;
            }
        } catch (const std::bad_alloc&) {
            // Nothing leaves a worker: the search reads the directory itself.
            complete = false;
        }
        Reserve.Resize(0);
        std::shared_ptr<const TReadAheadFd> parent;
        TReadAheadResult dropped;
        TReadAheadBytes droppedBytes;
        {
            std::lock_guard jobLock(Job.mutex_);
            if (complete && !Job.cancelled_) {
                Job.result_ = std::move(result);
                Job.bytes_ = std::move(held);
                Job.state_ = TReadAheadJob::State::Done;
                parent = std::move(Job.parent_);
            } else {
                dropped = std::move(result);
                droppedBytes = std::move(held);
                children.clear();
                // Cancelled: nobody takes it. Cut short: left, with its
                // parent's descriptor, to the search that reaches it.
                Job.state_ = Job.cancelled_ ? TReadAheadJob::State::Abandoned
                                            : TReadAheadJob::State::Queued;
            }
            Job.done_.notify_all();
        }
        // Outside the job's lock: the pool's lock is never taken under it.
        // The search may already have taken the result, and read some of
        // these directories itself; a worker skips those.
        Requeue(std::move(children));
    }

    // False when the read could not be finished here (the pool stops, the job
    // is cancelled, no descriptor is to be had, the directory alone would pass
    // the memory cap): the search reads the directory itself.
    bool Read(TReadAheadJob& Job, TReadAheadResult& Result, TReadAheadBytes& Reserve,
              TReadAheadFd& Fd)
    {
        if (!Fd.Reserve()) {
            return false;
        }
        UniqueFd opened;
        const TReadEnd end = ReadDirectory(
            Job.parent_->Get(), Job.parentDevice_, Job.parentKeepsInodes_, Job.name_, Result,
            opened, [&] {
                CallSliceHook(Job.name_);
                Reserve.Resize(std::max(kReadReserve, Result.Reader.Bytes()));
                const bool fits =
                    Result.Reader.Bytes() <= kReadReserve || bytes_.load() <= Cap();
                return fits && !stopping_.load() && !Job.cancelled_.load();
            });
        Fd.Assign(std::move(opened));
        return end == TReadEnd::Read;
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
    static void QueueChildren(TReadAheadResult& Result, TReadAheadFd Fd)
    {
        if (!Fd || Result.Reader.Error() != 0) {
            return;
        }
        if (!Result.KeepsInodes) {
            // The search could not tell this directory again by its number:
            // it takes the descriptor, and queues the subdirectories itself.
            Result.Kept = std::move(Fd);
            return;
        }
        std::vector<std::string_view> names;
        Result.Reader.ForEachDirectory([&names](std::string_view Name) { names.push_back(Name); });
        if (names.empty()) {
            Result.ChildrenQueued = true;
            return;
        }
        const auto parent = std::make_shared<const TReadAheadFd>(std::move(Fd));
        Result.Children.reserve(names.size());
        for (const std::string_view name : names) {
            Result.Children.push_back(
                std::make_shared<TReadAheadJob>(parent, Result.Dev, true, std::string(name)));
        }
        Result.ChildrenQueued = true;
    }

    // Jobs a worker found, queued unless the pool is stopping. A job that
    // cannot be queued stays Queued: the search that reaches it reads it.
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
            queue_.insert(queue_.begin(), std::make_move_iterator(Jobs.begin()),
                          std::make_move_iterator(Jobs.end()));
        } catch (const std::bad_alloc&) {
            return;
        }
        wake_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<TReadAheadJob>> queue_;
    std::vector<std::thread> workers_;
    // Set and cleared under mutex_; read without it between a read's slices.
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> bytes_{0};
    std::atomic<std::size_t> fds_{0};
    std::atomic<std::size_t> fdCap_{0};
    std::atomic<std::size_t> memoryCap_{kReadAheadMemoryCap};
    std::atomic<unsigned> workersWanted_{0};
    std::mutex hookMutex_;
    std::function<void(const std::string&)> hook_;
    std::atomic<bool> hasHook_{false};
};

TReadAheadBytes::TReadAheadBytes(TReadAheadBytes&& Other) noexcept
    : bytes_(std::exchange(Other.bytes_, 0))
{
}

TReadAheadBytes& TReadAheadBytes::operator=(TReadAheadBytes&& Other) noexcept
{
    if (this != &Other) {
        Resize(0);
        bytes_ = std::exchange(Other.bytes_, 0);
    }
    return *this;
}

void TReadAheadBytes::Resize(std::size_t Bytes)
{
    if (Bytes != bytes_) {
        TReadAheadPool::Instance().ChangeBytes(bytes_, Bytes);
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
                             bool ParentKeepsInodes, std::string Name)
    : parent_(std::move(Parent)), parentDevice_(ParentDevice),
      parentKeepsInodes_(ParentKeepsInodes), name_(std::move(Name))
{
}

bool TReadAheadJob::Take(TReadAheadResult& Result)
{
    std::unique_lock lock(mutex_);
    if (state_ == State::Queued) {
        // No worker started it, or one could not finish it: read here, from
        // the descriptor the job holds, rather than reopen the parent.
        state_ = State::Running;
        lock.unlock();
        UniqueFd fd;
        const TReadEnd end =
            ReadDirectory(parent_->Get(), parentDevice_, parentKeepsInodes_, name_, Result, fd, [] {
                SearchIdle();
                return true;
            });
        Result.Fd = std::move(fd);
        lock.lock();
        state_ = State::Abandoned;
        return end == TReadEnd::Read;
    }
    // A huge directory may take a worker a while: the window stays live.
    while (state_ == State::Running) {
        if (!done_.wait_for(lock, std::chrono::milliseconds(4),
                            [this] { return state_ != State::Running; })) {
            lock.unlock();
            SearchIdle();
            lock.lock();
        }
    }
    if (state_ == State::Queued) {
        // The worker left it; read it here after all.
        lock.unlock();
        return Take(Result);
    }
    if (state_ != State::Done) {
        return false;
    }
    Result = std::move(result_);
    if (Result.Kept) {
        Result.Fd = Result.Kept.Release();
    }
    state_ = State::Abandoned;
    const TReadAheadBytes released = std::move(bytes_);
    lock.unlock();
    return true;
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
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    if (state_ == State::Running) {
        // The worker drops what it read.
        return;
    }
    const bool held = state_ == State::Done;
    state_ = State::Abandoned;
    if (!held) {
        return;
    }
    // A search cancels from its destructor, also while an error unwinds the
    // walk for want of memory: nothing here may throw. The children move out
    // first; should Pending find no room for them, each is cancelled here.
    std::vector<std::shared_ptr<TReadAheadJob>> children = std::move(result_.Children);
    dropped = std::move(result_);
    droppedBytes = std::move(bytes_);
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
    // The floor also stands where the count of cores is unknown (0).
    return std::clamp(3 * std::thread::hardware_concurrency(), 6u, 12u);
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
