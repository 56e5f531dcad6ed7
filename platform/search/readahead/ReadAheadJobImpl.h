#pragma once

// The bodies of TReadAheadJobOf and of TReadAhead's worker side; included by
// ReadAhead.h alone.

template <typename TSystem>
void TReadAhead<TSystem>::Finish(TJob& Job, TReadAheadBytes& Reserve, TReaderProgress& Progress,
                                 THandOver& Back)
{
    TResult result;
    TReadAheadBytes held;
    TReadAheadBytes heldJobs(TReadAheadBytes::TFor::QueuedJobs);
    TJobs children;
    TReadEnd end = TReadEnd::Stopped;
    bool outOfMemory = false;
    // Its subdirectories' places are made from it.
    result.Place = Job.place_;
    try {
        TReadAheadHandle<TSystem> handle;
        end = Read(Job, result, Reserve, handle, Progress);
        if (end == TReadEnd::Read) {
            // A hurried job opened past read-ahead's share of handles: its
            // handle is the search's, which can give it back when it runs
            // short, so the search queues its subdirectories.
            if (Job.work_ == TReadAheadWork::ReadAhead && handle.Counted()) {
                QueueChildren(result, std::move(handle));
            } else {
                result.Kept = std::move(handle);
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
    std::shared_ptr<const TReadAheadHandle<TSystem>> parent;
    TResult dropped;
    TReadAheadBytes droppedBytes;
    bool droppable = false;
    {
        std::lock_guard jobLock(Job.mutex_);
        // A hurried job that could not be finished is told as it is: the
        // search asks again once it has given handles back, or reads it on
        // its own thread, where there may be memory still.
        const bool told = Job.Hurried() && (end == TReadEnd::OutOfDescriptors || outOfMemory);
        if (Job.state_ != TJob::State::Running) {
            // Given up while it hung: nobody takes it.
            dropped = std::move(result);
            droppedBytes = std::move(held);
            children.clear();
        } else if (told && outOfMemory && !Job.cancelled_) {
            dropped = std::move(result);
            children.clear();
            Job.outOfMemory_ = true;
            Job.state_ = TJob::State::Done;
        } else if ((end == TReadEnd::Read || told) && !Job.cancelled_) {
            result.OutOfDescriptors = end == TReadEnd::OutOfDescriptors;
            result.Lent = std::move(Job.lent_);
            Job.result_ = std::move(result);
            Job.bytes_ = std::move(held);
            Job.jobBytes_ = std::move(heldJobs);
            Job.state_ = TJob::State::Done;
            droppable = Job.work_ == TReadAheadWork::ReadAhead && !Job.Hurried() &&
                        end == TReadEnd::Read;
            Job.doneForHeap_ = droppable;
            parent = std::move(Job.parent_);
        } else {
            dropped = std::move(result);
            droppedBytes = std::move(held);
            children.clear();
            // Cancelled: nobody takes it. Cut short (the caps, the pool
            // stopping): left to the search that reaches it, which reads it
            // itself; its parent's handle goes back now, not when the walk
            // gets there.
            Job.state_ = TJob::State::Abandoned;
            parent = std::move(Job.parent_);
        }
        Job.done_.notify_all();
    }
    // Handed back outside the job's lock: the pool's lock is never taken
    // under it. The search may already have taken the result; the workers
    // skip the jobs it has cancelled since. A job that finds no room in Back
    // stays Queued: the search that reaches it hurries it.
    try {
        if (droppable) {
            Back.Held.push_back(Job.shared_from_this());
        }
        Back.Children.insert(Back.Children.end(), std::make_move_iterator(children.begin()),
                             std::make_move_iterator(children.end()));
    } catch (const std::bad_alloc&) {
    }
}

template <typename TSystem>
TReadEnd TReadAhead<TSystem>::Read(TJob& Job, TResult& Result, TReadAheadBytes& Reserve,
                                   TReadAheadHandle<TSystem>& Handle, TReaderProgress& Progress)
{
    // A hurried job's handle is the searches' own, not read-ahead's.
    if (!Handle.Reserve() && !Job.Hurried()) {
        return TReadEnd::Stopped;
    }
    THandle opened;
    const auto read = [&] {
        return TSystem::Read(Job.ParentHandle(), Job.facts_, Job.Name(), Job.work_, Result,
                             opened, [&] {
                                 Progress.Mark();
                                 CallSliceHook(Job.Name());
                                 Reserve.Resize(std::max(kReadReserve, Result.Reader.Bytes()));
                                 const bool fits = Result.Reader.Bytes() <= kReadReserve ||
                                                   budget_.Bytes() <= budget_.MemoryCap();
                                 return (fits || Job.Hurried()) && !pool_.Stopping() &&
                                        !Job.cancelled_.load();
                             });
    };
    // Read before the open: whatever is freed after it, however soon the
    // closes end, is told apart from what was there when it failed.
    const std::uint64_t freed = pool_.DescriptorsFreed();
    TReadEnd end = read();
    if (end == TReadEnd::OutOfDescriptors && pool_.FreedSince(freed)) {
        // The handles the search let go wait for a worker to close them,
        // perhaps for this very one, or were closed since.
        end = read();
    }
    Handle.Assign(std::move(opened));
    return end;
}

// The jobs of Result's subdirectories, opened from its own handle, which they
// keep until they are read; the result itself keeps none.
template <typename TSystem>
void TReadAhead<TSystem>::QueueChildren(TResult& Result, TReadAheadHandle<TSystem> Handle)
{
    if (!Handle || Result.Reader.Error() != 0) {
        return;
    }
    if (!TSystem::KeepsChildrenQueued(Result) ||
        !budget_.RoomForQueuedJobs(Result.Reader.Directories() * kQueuedJobBytes)) {
        // The search could not tell this directory again by its identity, or
        // there is no room for more queued jobs: it takes the handle, and
        // queues the subdirectories itself.
        Result.Kept = std::move(Handle);
        return;
    }
    if (Result.Reader.Directories() != 0) {
        Result.Children = SubdirectoryJobs(
            Result.Reader, std::make_shared<const TReadAheadHandle<TSystem>>(std::move(Handle)),
            TSystem::ParentOf(Result), Result.Place);
    }
    Result.ChildrenQueued = true;
}

template <typename TSystem>
void TReadAheadJobOf<TSystem>::Run(TReaderProgress& Progress, std::size_t Counted)
{
    // Goes after the job's lock: giving the reserve back may take the pool's.
    TReadAheadBytes reserve = TReadAheadBytes::Adopt(Counted);
    TReadAheadHandOverOf<TSystem> back;
    RunHere(Progress, reserve, back);
    TReadAhead<TSystem>::Instance().HandBack(back);
}

template <typename TSystem>
bool TReadAheadJobOf<TSystem>::RunHere(TReaderProgress& Progress, TReadAheadBytes& Reserve,
                                       TReadAheadHandOverOf<TSystem>& Back)
{
    using Clock = std::chrono::steady_clock;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Queued) {
            return false; // taken by another worker, read by the search, or cancelled
        }
        state_ = State::Running;
    }
    const Clock::time_point start = Clock::now();
    TReadAhead<TSystem>& readAhead = TReadAhead<TSystem>::Instance();
    readAhead.Finish(*this, Reserve, Progress, Back);
    if (Clock::now() - start >= TReadAhead<TSystem>::kDiskRead &&
        TSystem::ReadFromDiskSinceAsked()) {
        readAhead.DiskRead();
        return true;
    }
    return false;
}

template <typename TSystem> void TReadAheadBatchOf<TSystem>::Run(TReaderProgress& Progress,
                                                                std::size_t)
{
    TReadAhead<TSystem>& readAhead = TReadAhead<TSystem>::Instance();
    TReadAheadHandOverOf<TSystem> back;
    for (std::size_t at = 0; at < count_; ++at) {
        TTaken& taken = jobs_[at];
        {
            std::lock_guard lock(mutex_);
            if (givenUp_) {
                break;
            }
            running_ = taken.Job.get();
        }
        Progress.Mark();
        const bool fromDisk = taken.Job->RunHere(Progress, taken.Reserve, back);
        {
            std::lock_guard lock(mutex_);
            running_ = nullptr;
        }
        taken.Reserve.Resize(0);
        if (readAhead.pool_.Stopping()) {
            break;
        }
        // Once the disk answers, what a read found is wanted at once: the
        // other readers wait for the subdirectories it queues.
        if (fromDisk) {
            readAhead.HandBack(back);
        }
    }
    readAhead.HandBack(back);
}

template <typename TSystem> void TReadAheadBatchOf<TSystem>::GiveUp()
{
    // Under the batch's lock, so that the job given up is the one still
    // running; the jobs after it stay Queued, for the searches to hurry.
    std::lock_guard lock(mutex_);
    givenUp_ = true;
    if (running_ != nullptr) {
        running_->GiveUp();
    }
}

template <typename TSystem> void TReadAheadJobOf<TSystem>::GiveUp()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    hung_ = true;
    state_ = State::Abandoned;
    done_.notify_all();
}

template <typename TSystem> bool TReadAheadJobOf<TSystem>::Take(TResult& Result)
{
    TReaderPool& pool = TReadAhead<TSystem>::Instance().Pool();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (state_ == State::Queued && !Hurried()) {
            hurried_ = true;
            lock.unlock();
            if (!pool.Hurry(this->shared_from_this())) {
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
        pool.WaitOrIdle(lock, done_, [this] {
            return state_ == State::Done || state_ == State::Dropped ||
                   state_ == State::Abandoned || (state_ == State::Queued && !Hurried());
        });
    }
    if (hung_) {
        Result = TResult{};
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

template <typename TSystem>
bool TReadAheadJobOf<TSystem>::ReadHere(std::unique_lock<std::mutex>& Lock, TResult& Result)
{
    if (state_ != State::Queued) {
        return false;
    }
    state_ = State::Running;
    Lock.unlock();
    THandle handle;
    const TReadEnd end = TSystem::Read(ParentHandle(), facts_, Name(), work_, Result, handle, [] {
        SearchIdle();
        return true;
    });
    Result.Fd = std::move(handle);
    Result.Lent = std::move(lent_);
    Result.Place = place_;
    Result.OutOfDescriptors = end == TReadEnd::OutOfDescriptors;
    Lock.lock();
    state_ = State::Abandoned;
    return end == TReadEnd::Read;
}

template <typename TSystem> void TReadAheadJobOf<TSystem>::Drop()
{
    TJobs children;
    TResult dropped;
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

template <typename TSystem> void TReadAheadJobOf<TSystem>::Cancel()
{
    TJobs pending;
    CancelOne(pending);
    while (!pending.empty()) {
        const std::shared_ptr<TReadAheadJobOf> job = std::move(pending.back());
        pending.pop_back();
        job->CancelOne(pending);
    }
}

template <typename TSystem> void TReadAheadJobOf<TSystem>::CancelOne(TJobs& Pending)
{
    // Destroyed after the lock is let go: giving bytes back may take the
    // pool's lock.
    TResult dropped;
    TReadAheadBytes droppedBytes;
    TReadAheadBytes droppedJobBytes;
    std::shared_ptr<const TReadAheadHandle<TSystem>> parent;
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    if (state_ == State::Running) {
        // The worker drops what it read.
        return;
    }
    const bool held = state_ == State::Done;
    if (state_ == State::Queued) {
        // Its parent's handle goes back now, not when a worker pops the job
        // from the queue to skip it.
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
    TJobs children = std::move(result_.Children);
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
        for (const std::shared_ptr<TReadAheadJobOf>& child : children) {
            child->Cancel();
        }
    }
}
