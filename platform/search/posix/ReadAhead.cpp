#include "ReadAhead.h"

#include "InodeNumbers.h"
#include "PseudoFileSystems.h"
#include "SearchIdle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sched.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A link in the tree is never entered: from "/" that would never end.
constexpr int kChildFlags = kRootFlags | O_NOFOLLOW;
// What a queued job costs beside its name, counted against the memory cap.
constexpr std::size_t kQueuedJobBytes = sizeof(TReadAheadJob) + sizeof(TWalkPlace) + 96;
constexpr std::size_t kReadReserve = kReadAheadReadReserve;
using Clock = std::chrono::steady_clock;
// A directory read from the page cache takes microseconds; one from the disk
// a millisecond or more. After a read that slow, every reader reads for this
// long.
constexpr auto kDiskRead = std::chrono::microseconds(1000);
constexpr std::int64_t kDiskReadsLatelyNs = 100'000'000;

// How many readers read while the cache is warm, where a read holds a core
// from start to end: three a core this process may run on (a container's or
// taskset's affinity makes them fewer than the machine's), from 6 to 12; the
// floor also stands where the count is unknown (0). Asked once: it is asked
// under the pool's lock.
unsigned ReadersWhileWarm()
{
    static const unsigned readers = [] {
        unsigned cores = std::thread::hardware_concurrency();
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            cores = static_cast<unsigned>(CPU_COUNT(&allowed));
        }
        return std::clamp(3 * cores, 6u, kReadersInFlight);
    }();
    return readers;
}

// Whether the calling thread has read from a disk since it last asked. A read
// that took long may only have waited for a core, as on few cores it does.
bool ReadFromDiskSinceAsked()
{
    thread_local long blocksRead = 0;
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) {
        return false;
    }
    const bool read = usage.ru_inblock > blocksRead;
    blocksRead = usage.ru_inblock;
    return read;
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

// The read-ahead policy on the pool: which directory is read next (walk
// order), how much may be held ahead (the memory and descriptor caps), and
// which result gives way when an earlier directory finds no room.
class TReadAhead final : public TReaderSchedule {
public:
    // Never destroyed, as its pool is not.
    static TReadAhead& Instance()
    {
        static TReadAhead& readAhead = *new TReadAhead;
        return readAhead;
    }

    TReaderPool& Pool() { return pool_; }

    void Submit(std::vector<std::shared_ptr<TReadAheadJob>> Jobs)
    {
        pool_.Submit([&] { Push(Jobs); });
    }

    // Token accounting: queued jobs' bytes only count; a decrease of the
    // reading bytes that makes room for a read wakes a worker.
    void ChangeQueuedJobBytes(std::size_t From, std::size_t To)
    {
        jobBytes_ += To;
        jobBytes_ -= From;
    }
    void ChangeBytes(std::size_t From, std::size_t To)
    {
        if (To >= From) {
            bytes_ += To - From;
            return;
        }
        // Only a decrease that makes the room a read needs wakes a worker:
        // one that leaves too little would wake it for nothing, once for
        // every result the walk takes while read-ahead is at its cap.
        const std::size_t before = bytes_.fetch_sub(From - To);
        const std::size_t after = before - (From - To);
        const std::size_t roomAt = Cap() - std::min(Cap(), kReadReserve);
        if (before > roomAt && after <= roomAt) {
            pool_.RoomMade();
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
    // Closed: the descriptor was closed here, and counts as freed.
    void ReleaseFd(bool Closed)
    {
        --fds_;
        if (Closed) {
            pool_.DescriptorFreed();
        }
    }

    void SetFdCap(std::size_t Cap) { fdCap_ = Cap; }
    void SetWorkers(unsigned Count) { workersWanted_ = Count; }
    void SetMemoryCap(std::size_t Cap) { memoryCap_ = Cap != 0 ? Cap : kReadAheadMemoryCap; }
    void SetSliceHook(std::function<void(const std::string&)> Hook)
    {
        std::lock_guard lock(hookMutex_);
        hook_ = std::move(Hook);
        hasHook_ = static_cast<bool>(hook_);
    }
    TReadAheadCounts Counts() { return {bytes_.load(), fds_.load(), pool_.Workers()}; }

    bool WaitForFewerDescriptors()
    {
        const std::size_t before = fds_.load();
        auto idleAt = Clock::now() + kReaderIdleEvery;
        while (before != 0 && fds_.load() >= before) {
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

    bool ShedDescriptors()
    {
        std::vector<std::shared_ptr<TReadAheadJob>> shed;
        pool_.UnderLock([&] { shed.swap(queue_); });
        for (const auto& job : shed) {
            job->Cancel();
        }
        return !shed.empty();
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

    // On a worker: reads a job it has started and hands over what came of it.
    void Finish(TReadAheadJob& Job, TReadAheadBytes& Reserve, TReaderProgress& Progress);

private:
    TReadAhead() = default;
    ~TReadAhead() override = default;

    // The schedule, under the pool's lock.
    unsigned ReadersWanted() const override
    {
        const unsigned wanted = workersWanted_.load();
        return wanted != 0 ? wanted : kReadersInFlight;
    }
    unsigned ReadersNow() const override
    {
        const unsigned all = ReadersWanted();
        // Many cores: all read, warm or cold, with no clock asked.
        if (ReadersWhileWarm() >= all || workersWanted_.load() != 0 ||
            SteadyNowNs() - lastDiskRead_.load() < kDiskReadsLatelyNs) {
            return all;
        }
        return ReadersWhileWarm();
    }
    bool CanStart() const override { return !queue_.empty() && RoomForARead(); }
    bool CanMakeRoom() override { return !queue_.empty() && LaterResultHeld(); }
    std::shared_ptr<TReaderJob> Next(std::unique_lock<std::mutex>& Lock,
                                     std::size_t& Counted) override
    {
        if (RoomForARead()) {
            // Counted under the lock: two workers cannot both pass the check
            // for the last room there is.
            bytes_ += kReadReserve;
            Counted = kReadReserve;
            return PopNext();
        }
        if (held_.empty()) {
            return nullptr;
        }
        // Room is made by dropping the latest result, outside the lock: its
        // bytes go back through it.
        std::shared_ptr<TReadAheadJob> latest = PopLatestHeld();
        Lock.unlock();
        latest->Drop();
        latest.reset();
        Lock.lock();
        return nullptr;
    }
    // Jobs still queued stay Queued: a search that takes one hurries it, and
    // the last search is closing anyway.
    std::shared_ptr<TReaderJob> TakeAny() override
    {
        std::vector<std::shared_ptr<TReadAheadJob>>& from = held_.empty() ? queue_ : held_;
        if (from.empty()) {
            return nullptr;
        }
        std::shared_ptr<TReadAheadJob> job = std::move(from.back());
        from.pop_back();
        return job;
    }

    static bool LaterInTheWalk(const std::shared_ptr<TReadAheadJob>& A,
                               const std::shared_ptr<TReadAheadJob>& B)
    {
        return WalkBefore(*B->place_, *A->place_);
    }
    static bool EarlierInTheWalk(const std::shared_ptr<TReadAheadJob>& A,
                                 const std::shared_ptr<TReadAheadJob>& B)
    {
        return WalkBefore(*A->place_, *B->place_);
    }

    // Under the pool's lock: jobs into the walk-order queue; the next job to
    // read out of it.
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
        std::pop_heap(queue_.begin(), queue_.end(), LaterInTheWalk);
        std::shared_ptr<TReadAheadJob> job = std::move(queue_.back());
        queue_.pop_back();
        return job;
    }

    std::size_t Cap() const { return memoryCap_.load(); }
    bool RoomForARead() const { return bytes_.load() + kReadReserve <= Cap(); }
    bool RoomForQueuedJobs(std::size_t Bytes) const
    {
        return jobBytes_.load() + Bytes <= kReadAheadQueuedJobsCap;
    }

    // Under the pool's lock: results held, latest in the walk on top; stale
    // entries (taken, cancelled, dropped) are let go on the way.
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
    // Under the pool's lock: a result read ahead, now Done, that may be
    // dropped for room. Taken results stay in the heap until it is tidied,
    // once it holds twice as many entries as it did at the last tidying.
    void Hold(std::shared_ptr<TReadAheadJob> Job)
    {
        try {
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

    // What a worker hands back, in one taking of the pool's lock: its result,
    // to be dropped should an earlier directory need the room, and the jobs it
    // found, queued unless the pool is stopping. A job that cannot be queued
    // stays Queued: the search that reaches it hurries it.
    void HandBack(std::shared_ptr<TReadAheadJob> Held,
                  std::vector<std::shared_ptr<TReadAheadJob>> Jobs)
    {
        if (!Held && Jobs.empty()) {
            return;
        }
        const bool queues = !Jobs.empty();
        try {
            pool_.Requeue([&] {
                if (Held) {
                    Hold(std::move(Held));
                }
                Push(Jobs);
                return queues;
            });
        } catch (const std::bad_alloc&) {
        }
    }

    TReadEnd Read(TReadAheadJob& Job, TReadAheadResult& Result, TReadAheadBytes& Reserve,
                  TReadAheadFd& Fd, TReaderProgress& Progress);
    void QueueChildren(TReadAheadResult& Result, TReadAheadFd Fd);
    void CallSliceHook(const std::string& Name)
    {
        if (hasHook_.load()) {
            std::lock_guard lock(hookMutex_);
            if (hook_) {
                hook_(Name);
            }
        }
    }

    TReaderPool pool_{*this};
    // Under the pool's lock. By walk order, the earliest on top (a heap).
    std::vector<std::shared_ptr<TReadAheadJob>> queue_;
    // The results read ahead and not taken, latest in the walk on top (a
    // heap), for dropping when the earliest job finds no room.
    std::vector<std::shared_ptr<TReadAheadJob>> held_;
    std::size_t heldAfterTidying_ = 0;
    std::atomic<std::size_t> bytes_{0};
    std::atomic<std::size_t> jobBytes_{0};
    std::atomic<std::size_t> fds_{0};
    std::atomic<std::size_t> fdCap_{0};
    std::atomic<std::size_t> memoryCap_{kReadAheadMemoryCap};
    std::atomic<unsigned> workersWanted_{0};
    // When a read last took as long as one from the disk (SteadyNowNs).
    std::atomic<std::int64_t> lastDiskRead_{std::numeric_limits<std::int64_t>::min() / 2};
    std::mutex hookMutex_;
    std::function<void(const std::string&)> hook_;
    std::atomic<bool> hasHook_{false};
};

void TReadAhead::Finish(TReadAheadJob& Job, TReadAheadBytes& Reserve, TReaderProgress& Progress)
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
        end = Read(Job, result, Reserve, fd, Progress);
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
    HandBack(droppable ? Job.shared_from_this() : nullptr, std::move(children));
}

// How the read ended; anything but Read leaves the job unfinished (the
// pool stops, the job is cancelled, no descriptor is to be had, the
// directory alone would pass the memory cap before it was hurried).
TReadEnd TReadAhead::Read(TReadAheadJob& Job, TReadAheadResult& Result, TReadAheadBytes& Reserve,
                          TReadAheadFd& Fd, TReaderProgress& Progress)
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
                Progress.Mark();
                CallSliceHook(Job.Name());
                Reserve.Resize(std::max(kReadReserve, Result.Reader.Bytes()));
                const bool fits =
                    Result.Reader.Bytes() <= kReadReserve || bytes_.load() <= Cap();
                return (fits || Job.Hurried()) && !pool_.Stopping() &&
                       !Job.cancelled_.load();
            });
    };
    // Read before the open: whatever is freed after it, however soon the
    // closes end, is told apart from what was there when it failed.
    const std::uint64_t freed = pool_.DescriptorsFreed();
    TReadEnd end = read();
    if (end == TReadEnd::OutOfDescriptors && pool_.FreedSince(freed)) {
        // The descriptors the search let go wait for a worker to close
        // them, perhaps for this very one, or were closed since.
        end = read();
    }
    Fd.Assign(std::move(opened));
    return end;
}

// The jobs of Result's subdirectories, opened from its own descriptor,
// which they keep until they are read; the result itself keeps none.
void TReadAhead::QueueChildren(TReadAheadResult& Result, TReadAheadFd Fd)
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
            TReadAhead::Instance().ChangeQueuedJobBytes(bytes_, Bytes);
        } else {
            TReadAhead::Instance().ChangeBytes(bytes_, Bytes);
        }
        bytes_ = Bytes;
    }
}

TReadAheadBytes TReadAheadBytes::Adopt(std::size_t Counted)
{
    TReadAheadBytes bytes;
    bytes.bytes_ = Counted;
    return bytes;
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
        counted_ = TReadAhead::Instance().ReserveFd();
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
    // On a worker it closes here; on the search's thread the closer's close
    // counts it, once done.
    const bool closed = fd_ && TReaderPool::OnWorker();
    fd_.Reset();
    if (std::exchange(counted_, false)) {
        TReadAhead::Instance().ReleaseFd(closed);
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

void TReadAheadJob::Run(TReaderProgress& Progress, std::size_t Counted)
{
    // Goes after the job's lock: giving the reserve back may take the pool's.
    TReadAheadBytes reserve = TReadAheadBytes::Adopt(Counted);
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Queued) {
            return; // taken by another worker, read by the search, or cancelled
        }
        state_ = State::Running;
    }
    const Clock::time_point start = Clock::now();
    TReadAhead::Instance().Finish(*this, reserve, Progress);
    if (Clock::now() - start >= kDiskRead && ReadFromDiskSinceAsked()) {
        TReadAhead::Instance().DiskRead();
    }
}

void TReadAheadJob::GiveUp()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    hung_ = true;
    state_ = State::Abandoned;
    done_.notify_all();
}

bool TReadAheadJob::Take(TReadAheadResult& Result)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (state_ == State::Queued && !Hurried()) {
            hurried_ = true;
            lock.unlock();
            if (!TReadAhead::Instance().Pool().Hurry(shared_from_this())) {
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
        TReadAhead::Instance().Pool().WaitOrIdle(lock, done_, [this] {
            return state_ == State::Done || state_ == State::Dropped ||
                   state_ == State::Abandoned || (state_ == State::Queued && !Hurried());
        });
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
    TReadAhead::Instance().Submit(std::move(Jobs));
}

void StopReadAhead()
{
    TReadAhead::Instance().Pool().Stop();
}

void SetReadAheadDescriptorCap(std::size_t Cap)
{
    TReadAhead::Instance().SetFdCap(Cap);
}

void SetReadAheadWorkers(unsigned Count)
{
    TReadAhead::Instance().SetWorkers(Count);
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
    return TReadAhead::Instance().Pool().HandOverClose(Fd);
}

bool WaitForReadAheadDescriptors()
{
    return TReadAhead::Instance().WaitForFewerDescriptors();
}

bool ShedReadAheadDescriptors()
{
    return TReadAhead::Instance().ShedDescriptors();
}

bool WaitForClosesOnReaders()
{
    return TReadAhead::Instance().Pool().WaitForCloses();
}

std::uint64_t DescriptorsFreedOnReaders()
{
    return TReadAhead::Instance().Pool().DescriptorsFreed();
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
    return TReadAhead::Instance().Counts();
}

void SetReadAheadMemoryCap(std::size_t Cap)
{
    TReadAhead::Instance().SetMemoryCap(Cap);
}

void SetReadAheadSliceHook(std::function<void(const std::string& Name)> Hook)
{
    TReadAhead::Instance().SetSliceHook(std::move(Hook));
}
