#include "ReadAhead.h"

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
        wake_.notify_all();
    }

    void Stop()
    {
        std::deque<std::shared_ptr<TReadAheadJob>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (auto& job : queue_) {
                std::lock_guard jobLock(job->mutex_);
                if (job->state_ == TReadAheadJob::State::Queued) {
                    job->state_ = TReadAheadJob::State::Abandoned;
                }
            }
            dropped.swap(queue_);
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        workers_.clear();
    }

    // Accounting of what results hold until they are taken.
    void Hold(std::size_t Bytes) { bytes_ += Bytes; }
    void Release(std::size_t Bytes, bool Fd)
    {
        bool unblocks = false;
        {
            // Under the lock, so that a worker about to wait sees the change.
            std::lock_guard lock(mutex_);
            const bool full = bytes_ >= kReadAheadMemoryCap;
            bytes_ -= Bytes;
            if (Fd) {
                --fds_;
            }
            unblocks = full && bytes_ < kReadAheadMemoryCap;
        }
        // Workers wait for the memory cap and for jobs, never for a
        // descriptor: only falling below the cap can let one go on. Waking
        // them at every result taken cost the walker two context switches per
        // directory while they had nothing to do.
        if (unblocks) {
            wake_.notify_all();
        }
    }
    // No worker waits for a descriptor (one that finds none leaves the job to
    // the search), so this needs no lock: jobs going away under the pool's
    // lock give theirs back too.
    void ReleaseFd() { --fds_; }
    bool TakeFd()
    {
        std::size_t held = fds_.load();
        while (held < fdCap_.load()) {
            if (fds_.compare_exchange_weak(held, held + 1)) {
                return true;
            }
        }
        return false;
    }
    void SetFdCap(std::size_t Cap) { fdCap_ = Cap; }
    void SetWorkers(unsigned Count) { workersWanted_ = Count; }

private:
    unsigned WorkerCount() const
    {
        if (const unsigned wanted = workersWanted_.load(); wanted != 0) {
            return wanted;
        }
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        return std::min(cores, 8u);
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
            std::shared_ptr<TReadAheadJob> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] {
                    return stopping_ || (!queue_.empty() && bytes_.load() < kReadAheadMemoryCap);
                });
                if (stopping_) {
                    return;
                }
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            {
                std::lock_guard jobLock(job->mutex_);
                if (job->state_ != TReadAheadJob::State::Queued) {
                    continue;
                }
                job->state_ = TReadAheadJob::State::Running;
            }
            TReadAheadResult result;
            std::vector<std::shared_ptr<TReadAheadJob>> children;
            bool complete = false;
            try {
                complete = Read(*job, result);
                if (complete) {
                    QueueChildren(result);
                    children = result.Children;
                }
            } catch (const std::bad_alloc&) {
                // Out of memory: what was read is dropped, and the job given
                // back like one cut short, so the search reads the directory
                // itself and meets the shortage, if it lasts, on its own
                // thread, where it can be reported.
                complete = false;
            }
            {
                std::lock_guard jobLock(job->mutex_);
                if (!complete || job->cancelled_) {
                    if (result.Fd) {
                        result.Fd.Reset();
                        ReleaseFd();
                    }
                    children.clear();
                    job->state_ = TReadAheadJob::State::Abandoned;
                } else {
                    job->result_ = std::move(result);
                    job->holdsFd_ = static_cast<bool>(job->result_.Fd);
                    job->bytes_ = job->result_.Reader.Bytes() +
                                  job->result_.Children.size() * kQueuedJobBytes;
                    Hold(job->bytes_);
                    job->state_ = TReadAheadJob::State::Done;
                }
                job->done_.notify_all();
            }
            // Outside the job's lock: the pool's lock is never taken under it.
            // The search may already have taken the result, and read some of
            // these directories itself; a worker skips those.
            try {
                Requeue(std::move(children));
            } catch (const std::bad_alloc&) {
                // Left queued in no queue: the search reads each itself.
            }
        }
    }

    // The jobs of Result's subdirectories, opened from a duplicate of its
    // descriptor; left to the search when no descriptor is to be had.
    void QueueChildren(TReadAheadResult& Result)
    {
        if (!Result.Fd || Result.Reader.Error() != 0) {
            return;
        }
        std::vector<std::string_view> names;
        Result.Reader.ForEachDirectory([&names](std::string_view Name) { names.push_back(Name); });
        if (names.empty()) {
            Result.ChildrenQueued = true;
            return;
        }
        const std::shared_ptr<const UniqueFd> parent = ShareWithReadAhead(Result.Fd.Get());
        if (!parent) {
            return;
        }
        Result.Children.reserve(names.size());
        for (const std::string_view name : names) {
            Result.Children.push_back(
                std::make_shared<TReadAheadJob>(parent, Result.Dev, std::string(name)));
        }
        Result.ChildrenQueued = true;
    }

    // Jobs a worker found, queued unless the pool is stopping.
    void Requeue(std::vector<std::shared_ptr<TReadAheadJob>> Jobs)
    {
        if (Jobs.empty()) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            queue_.insert(queue_.begin(), std::make_move_iterator(Jobs.begin()),
                          std::make_move_iterator(Jobs.end()));
        }
        wake_.notify_all();
    }

    // False when the read was cut short (the pool stops, descriptors ran out):
    // the search then reads the directory itself.
    bool Read(TReadAheadJob& Job, TReadAheadResult& Result)
    {
        if (!TakeFd()) {
            return false;
        }
        UniqueFd fd(::openat(Job.parent_->Get(), Job.name_.c_str(), kChildFlags));
        if (!fd) {
            --fds_;
            if (errno == EMFILE || errno == ENFILE) {
                return false;
            }
            Result.Error = errno;
            return true;
        }
        struct stat status {};
        if (::fstat(fd.Get(), &status) != 0) {
            --fds_;
            Result.Error = errno;
            return true;
        }
        Result.Dev = status.st_dev;
        Result.Ino = status.st_ino;
        try {
            if (status.st_dev != Job.parentDevice_ &&
                IsPseudoFileSystem(fd.Get(), status.st_dev)) {
                --fds_;
                Result.Pruned = true;
                return true;
            }
            while (!Result.Reader.ReadSlice(fd.Get())) {
                if (stopping_.load() || Job.cancelled_.load()) {
                    --fds_;
                    return false;
                }
            }
        } catch (const std::bad_alloc&) {
            --fds_;
            throw;
        }
        Result.Fd = std::move(fd);
        return true;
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
    std::atomic<unsigned> workersWanted_{0};
};

TReadAheadJob::TReadAheadJob(std::shared_ptr<const UniqueFd> Parent, dev_t ParentDevice,
                             std::string Name)
    : parent_(std::move(Parent)), parentDevice_(ParentDevice), name_(std::move(Name))
{
}

TReadAheadJob::~TReadAheadJob()
{
    // A result nobody took or cancelled, such as one below a directory whose
    // own result was dropped, still gives back what it held.
    if (state_ == State::Done) {
        TReadAheadPool::Instance().Release(bytes_, holdsFd_);
    }
}

bool TReadAheadJob::Take(TReadAheadResult& Result)
{
    std::unique_lock lock(mutex_);
    if (state_ == State::Queued) {
        state_ = State::Abandoned;
        return false;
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
    if (state_ != State::Done) {
        return false;
    }
    Result = std::move(result_);
    state_ = State::Abandoned;
    const std::size_t bytes = bytes_;
    const bool fd = holdsFd_;
    lock.unlock();
    TReadAheadPool::Instance().Release(bytes, fd);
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
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    if (state_ == State::Running) {
        // The worker drops what it read; the job keeps the parent's duplicate
        // descriptor alive until then.
        return;
    }
    const bool held = state_ == State::Done;
    state_ = State::Abandoned;
    if (!held) {
        return;
    }
    std::vector<std::shared_ptr<TReadAheadJob>> children = std::move(result_.Children);
    result_ = TReadAheadResult();
    const std::size_t bytes = bytes_;
    const bool fd = holdsFd_;
    lock.unlock();
    TReadAheadPool::Instance().Release(bytes, fd);
    // A search cancels from its destructor, also while an error unwinds the
    // walk for want of memory: nothing here may throw.
    if (Pending.empty()) {
        Pending.swap(children);
        return;
    }
    try {
        Pending.insert(Pending.end(), std::make_move_iterator(children.begin()),
                       std::make_move_iterator(children.end()));
    } catch (const std::bad_alloc&) {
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

std::shared_ptr<const UniqueFd> ShareWithReadAhead(int Fd)
{
    TReadAheadPool& pool = TReadAheadPool::Instance();
    if (!pool.TakeFd()) {
        return nullptr;
    }
    const int duplicate = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        pool.ReleaseFd();
        return nullptr;
    }
    auto* held = new (std::nothrow) UniqueFd(duplicate);
    if (held == nullptr) {
        ::close(duplicate);
        pool.ReleaseFd();
        return nullptr;
    }
    // Should the control block find no memory, the deleter still runs.
    return {held, [](const UniqueFd* Duplicate) {
                delete Duplicate;
                TReadAheadPool::Instance().ReleaseFd();
            }};
}
