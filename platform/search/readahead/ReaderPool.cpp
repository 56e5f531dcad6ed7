#include "ReaderPool.h"

#include <exception>
#include <memory>
#include <new>
#include <system_error>

namespace {

std::atomic<std::int64_t> gHungTimeoutMs{kHungReadTimeout.count()};

// How often LockBriefly tries the lock before it waits for it: a few
// microseconds, about what a worker holds it for.
constexpr int kLockTries = 200;

// Set on the pool's own threads, which close their descriptors themselves.
thread_local bool tIsWorker = false;

// A test's hook, called outside its lock: a call may wait for another's.
std::mutex gHookMutex;
std::shared_ptr<const std::function<void(TReaderPoolStep)>> gHook;
std::atomic<bool> gHasHook{false};

void CallHook(TReaderPoolStep Step)
{
    if (!gHasHook.load()) {
        return;
    }
    std::shared_ptr<const std::function<void(TReaderPoolStep)>> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gHook;
    }
    if (hook) {
        (*hook)(Step);
    }
}

} // namespace

std::int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::chrono::milliseconds HungReadTimeout()
{
    return std::chrono::milliseconds(gHungTimeoutMs.load());
}

void SetHungReadTimeout(std::chrono::milliseconds Timeout)
{
    gHungTimeoutMs = Timeout.count() > 0 ? Timeout.count() : kHungReadTimeout.count();
}

void SetReaderPoolHook(std::function<void(TReaderPoolStep Step)> Hook)
{
    auto hook = Hook ? std::make_shared<const std::function<void(TReaderPoolStep)>>(std::move(Hook))
                     : nullptr;
    std::lock_guard lock(gHookMutex);
    gHook = std::move(hook);
    gHasHook = gHook != nullptr;
}

void TReaderProgress::Mark()
{
    busySince_ = SteadyNowNs();
}

bool TReaderPool::OnWorker()
{
    return tIsWorker;
}

bool TReaderPool::Hurry(std::shared_ptr<TReaderJob> Job)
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
    // The kept reader waits apart, so that this wakes it and no other, and
    // that no wake-up meant for the others is spent on it.
    hurry_.notify_one();
    wake_.notify_one();
    return true;
}

void TReaderPool::MoreReaders()
{
    { std::lock_guard lock(mutex_); }
    more_.notify_all();
}

void TReaderPool::RoomMade()
{
    // The room was counted before this load: a worker that counts itself
    // waiting after it looks at the room after it too, and sees it.
    if (waiting_.load() == 0) {
        return;
    }
    // Under the lock, so that a worker about to wait sees the change.
    { std::lock_guard lock(mutex_); }
    wake_.notify_one();
}

void TReaderPool::Stop()
{
    const bool unwinding = std::uncaught_exceptions() > 0;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        hurry_.notify_all();
        more_.notify_all();
        while (!workers_.empty()) {
            WaitOrIdle(lock, exited_, [this] { return workers_.empty(); }, !unwinding);
        }
    }
    JoinEnded();
    // Each job goes away outside the lock, since what it holds may take it as
    // it goes.
    while (const std::shared_ptr<TReaderJob> dropped = TakeQueued()) {
    }
    // What no worker was left to close (every one hung).
    std::unique_lock lock(mutex_);
    if (!toClose_.empty()) {
        CloseHandedOver(lock);
    }
}

void TReaderPool::ReapHung()
{
    const std::int64_t now = SteadyNowNs();
    const std::int64_t timeout = gHungTimeoutMs.load() * 1'000'000;
    std::vector<std::shared_ptr<TReaderJob>> hung;
    {
        std::lock_guard lock(mutex_);
        for (auto worker = workers_.begin(); worker != workers_.end();) {
            const std::int64_t since = (*worker)->Progress.BusySince();
            if (since == 0 || now - since < timeout) {
                ++worker;
                continue;
            }
            (*worker)->LeftBehind = true;
            (*worker)->Thread.detach();
            // Alive: its worker holds it while it runs it.
            if (std::shared_ptr<TReaderJob> job = (*worker)->Job.lock()) {
                try {
                    hung.push_back(std::move(job));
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
    more_.notify_all();
    for (const auto& job : hung) {
        job->GiveUp();
    }
}

bool TReaderPool::HandOverClose(int Fd)
{
    if (tIsWorker || calls_.Close == nullptr) {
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

bool TReaderPool::WaitForCloses()
{
    std::unique_lock lock(mutex_);
    const bool pending = !toClose_.empty() || closing_ != 0;
    while ((!toClose_.empty() || closing_ != 0) && !workers_.empty()) {
        WaitOrIdle(lock, closed_, [this] { return toClose_.empty() && closing_ == 0; });
    }
    return pending;
}

bool TReaderPool::FreedSince(std::uint64_t Before)
{
    CallHook(TReaderPoolStep::NoDescriptor);
    {
        std::unique_lock lock(mutex_);
        if (!toClose_.empty()) {
            CloseHandedOver(lock);
        }
    }
    // Closes that were in flight when the open failed and have ended since
    // count too; those still in flight are the search's to wait for.
    const bool freed = freed_.load() != Before;
    CallHook(TReaderPoolStep::LookedForRoom);
    return freed;
}

bool TReaderPool::WaitWhileBusy(std::chrono::microseconds For)
{
    std::unique_lock lock(mutex_);
    const bool busy = std::any_of(workers_.begin(), workers_.end(),
                                  [](const auto& W) { return W->Progress.BusySince() != 0; });
    if (busy) {
        // What the jobs give back is not signalled: the caller looks again.
        exited_.wait_for(lock, For);
    }
    return busy;
}

std::size_t TReaderPool::Workers()
{
    std::lock_guard lock(mutex_);
    return workers_.size();
}

std::unique_lock<std::mutex> TReaderPool::LockBriefly()
{
    std::unique_lock lock(mutex_, std::try_to_lock);
    for (int tries = 0; tries < kLockTries && !lock.owns_lock(); ++tries) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        lock.try_lock();
    }
    if (!lock.owns_lock()) {
        lock.lock();
    }
    return lock;
}

// The next job for Self, or null when it is to end. Hurried jobs first; the
// kept reader takes no other. The last worker, or the kept reader, closes
// what was handed over.
std::shared_ptr<TReaderJob> TReaderPool::NextJob(TWorker& Self, std::size_t& Counted)
{
    std::unique_lock lock = LockBriefly();
    std::shared_ptr<TReaderJob> job;
    while (!job) {
        if (!Self.HurriedOnly && Self.Index >= schedule_.ReadersNow()) {
            // Apart, so that no wake-up meant for a reader at work is spent
            // on one the schedule does not want now.
            more_.wait(lock, [&] {
                return stopping_ || Self.LeftBehind || Self.Index < schedule_.ReadersNow();
            });
        }
        const bool closer = Self.HurriedOnly || workers_.size() == 1;
        const auto ready = [&] {
            return stopping_ || Self.LeftBehind || !urgent_.empty() ||
                   (closer && !toClose_.empty()) ||
                   (!Self.HurriedOnly && (schedule_.CanStart() || schedule_.CanMakeRoom()));
        };
        if (!ready()) {
            // Counted before the schedule is looked at again (RoomMade); the
            // kept reader waits for no room.
            if (!Self.HurriedOnly) {
                ++waiting_;
            }
            (Self.HurriedOnly ? hurry_ : wake_).wait(lock, ready);
            if (!Self.HurriedOnly) {
                --waiting_;
            }
        }
        if (!toClose_.empty() && (closer || stopping_) && !Self.LeftBehind) {
            CloseHandedOver(lock);
            continue;
        }
        if (stopping_ || Self.LeftBehind) {
            return nullptr;
        }
        if (!urgent_.empty()) {
            job = std::move(urgent_.front());
            urgent_.pop_front();
            Counted = 0;
        } else {
            job = schedule_.Next(lock, Counted);
        }
    }
    const bool more = !Self.HurriedOnly && schedule_.CanStart();
    Self.Job = job;
    // Outside the lock, which the reader woken wants first.
    lock.unlock();
    if (more) {
        wake_.notify_one();
    }
    return job;
}

std::shared_ptr<TReaderJob> TReaderPool::TakeQueued()
{
    std::lock_guard lock(mutex_);
    if (!urgent_.empty()) {
        std::shared_ptr<TReaderJob> job = std::move(urgent_.front());
        urgent_.pop_front();
        return job;
    }
    return schedule_.TakeAny();
}

// Under mutex_, which it lets go while it closes what was handed over.
void TReaderPool::CloseHandedOver(std::unique_lock<std::mutex>& Lock)
{
    std::vector<int> closing;
    closing.swap(toClose_);
    closing_ += closing.size();
    Lock.unlock();
    CallHook(TReaderPoolStep::Closing);
    for (const int fd : closing) {
        calls_.Close(fd);
        ++freed_;
    }
    CallHook(TReaderPoolStep::Closed);
    Lock.lock();
    closing_ -= closing.size();
    closed_.notify_all();
}

// Under mutex_. As many as the system lets start: with none, the caller runs
// its jobs itself.
void TReaderPool::StartWorkers()
{
    const unsigned wanted = schedule_.ReadersWanted() + 1;
    try {
        while (workers_.size() < wanted) {
            auto worker = std::make_shared<TWorker>();
            worker->HurriedOnly = std::none_of(workers_.begin(), workers_.end(),
                                               [](const auto& W) { return W->HurriedOnly; });
            worker->Index = static_cast<unsigned>(
                std::count_if(workers_.begin(), workers_.end(),
                              [](const auto& W) { return !W->HurriedOnly; }));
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
        // Alone, it takes every job.
        workers_.front()->HurriedOnly = false;
    }
}

// The threads of the workers that have ended, each past its last step.
void TReaderPool::JoinEnded()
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

void TReaderPool::Work(TWorker& Self)
{
    tIsWorker = true;
    for (;;) {
        std::size_t counted = 0;
        const std::shared_ptr<TReaderJob> job = NextJob(Self, counted);
        if (!job) {
            break;
        }
        Self.Progress.Mark();
        job->Run(Self.Progress, counted);
        Self.Progress.Clear();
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
