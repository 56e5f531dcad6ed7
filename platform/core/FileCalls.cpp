#include "FileCalls.h"

#include "Errors.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long the waiting thread waits for an answer before it runs the wait's
// routine again: a window answers well within a frame.
constexpr std::chrono::milliseconds kWaitSlice{10};

} // namespace

// What both threads hold. The thread that makes the calls touches the file
// and the buffer being written only between a call's asking and its answer,
// the waiting thread only outside them, and neither once the call is given
// up; the rest is guarded by the mutex.
struct TFileCalls::TShared {
    std::mutex mutex;
    std::condition_variable asked;
    std::condition_variable answered;
    TCall call = TCall::End;
    bool pending = false;
    bool done = false;
    int result = 0;
    bool givenUp = false;

    std::string fileName;
    std::vector<char> buffers[2];
    int writing = 0;
    std::size_t used = 0;
    TExclusiveFile file;
};

TFileCalls::TFileCalls(const std::string& FileName, const TFileWait& Wait, std::size_t BufferSize)
    : shared_(std::make_shared<TShared>()), wait_(Wait)
{
    shared_->fileName = FileName;
    for (std::vector<char>& buffer : shared_->buffers) {
        buffer.resize(BufferSize);
    }
    Start();
    const int error = Ask(TCall::Create);
    if (error != 0) {
        End();
        RaiseCannotCreate(FileName, error == kUnanswered ? TExclusiveFile::TimedOutError() : error);
    }
    open_ = true;
}

TFileCalls::~TFileCalls()
{
    if (open_) {
        Close();
    }
    End();
}

std::span<char> TFileCalls::Buffer() const
{
    return shared_->buffers[filling_];
}

bool TFileCalls::Write(std::size_t Used)
{
    if (!Settle()) {
        return false;
    }
    shared_->writing = filling_;
    shared_->used = Used;
    if (!thread_.joinable()) {
        return Make(*shared_, TCall::Write) == 0;
    }
    Post(TCall::Write);
    filling_ = 1 - filling_;
    return true;
}

bool TFileCalls::Sync()
{
    return Settle() && Ask(TCall::Sync) == 0;
}

bool TFileCalls::Close()
{
    open_ = false;
    const bool written = Settle();
    return Ask(TCall::Close) == 0 && written;
}

void TFileCalls::Start()
{
    try {
        thread_ = std::thread(Serve, shared_);
    } catch (const std::system_error&) {
        // The calls are made here then, as they would be without a thread.
    } catch (const std::bad_alloc&) {
        // As above: what a thread needs to start is not to be had.
    }
}

void TFileCalls::End()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->call = TCall::End;
        shared_->pending = true;
    }
    shared_->asked.notify_one();
    thread_.join();
}

void TFileCalls::Serve(std::shared_ptr<TShared> Shared)
{
    TShared& shared = *Shared;
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.asked.wait(lock, [&shared] { return shared.pending; });
        const TCall call = shared.call;
        if (call == TCall::End) {
            break;
        }
        lock.unlock();
        const int result = Make(shared, call);
        lock.lock();
        shared.pending = false;
        shared.result = result;
        shared.done = true;
        if (shared.givenUp) {
            break;
        }
        shared.answered.notify_one();
    }
    lock.unlock();
    // Only left open when the waiting thread gave up on a call.
    shared.file.Close();
}

int TFileCalls::Make(TShared& Shared, TCall Call)
{
    switch (Call) {
    case TCall::Create:
        return Shared.file.Create(Shared.fileName);
    case TCall::Write:
        return Shared.file.WriteAll({Shared.buffers[Shared.writing].data(), Shared.used}) ? 0 : 1;
    case TCall::Sync:
        return Shared.file.Sync() ? 0 : 1;
    case TCall::Close:
        return Shared.file.Close() ? 0 : 1;
    case TCall::End:
        break;
    }
    return 0;
}

int TFileCalls::Ask(TCall Call)
{
    if (givenUp_) {
        return kUnanswered;
    }
    if (!thread_.joinable()) {
        return Make(*shared_, Call);
    }
    Post(Call);
    return Await();
}

bool TFileCalls::Settle()
{
    if (givenUp_) {
        return false;
    }
    return !inFlight_ || Await() == 0;
}

void TFileCalls::Post(TCall Call)
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->call = Call;
        shared_->pending = true;
        shared_->done = false;
    }
    shared_->asked.notify_one();
    asked_ = Clock::now();
    inFlight_ = true;
}

int TFileCalls::Await()
{
    inFlight_ = false;
    TShared& shared = *shared_;
    std::unique_lock lock(shared.mutex);
    const auto deadline = asked_ + wait_.Timeout;
    for (;;) {
        const auto until = std::min(Clock::now() + kWaitSlice, deadline);
        if (shared.answered.wait_until(lock, until, [&shared] { return shared.done; })) {
            return shared.result;
        }
        if (Clock::now() >= deadline) {
            shared.givenUp = true;
            lock.unlock();
            thread_.detach();
            givenUp_ = true;
            return kUnanswered;
        }
        if (wait_.WhileWaiting) {
            lock.unlock();
            wait_.WhileWaiting();
            lock.lock();
        }
    }
}
