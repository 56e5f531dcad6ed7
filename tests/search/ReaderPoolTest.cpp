// The reader pool under a schedule of its own, with jobs that are not
// directory reads: what the read-ahead policy and the window's thread rely on
// it for, whatever its jobs do.

#include "ReaderPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// First in, first out, and only while the gate is open.
class TFifoSchedule final : public TReaderSchedule {
public:
    unsigned ReadersWanted() const override { return 2; }
    bool CanStart() const override { return Open && !Jobs.empty(); }
    bool CanMakeRoom() override { return false; }
    std::shared_ptr<TReaderJob> Next(std::unique_lock<std::mutex>&, std::size_t& Counted) override
    {
        Counted = 0;
        std::shared_ptr<TReaderJob> job = std::move(Jobs.front());
        Jobs.pop_front();
        return job;
    }
    std::shared_ptr<TReaderJob> TakeAny() override
    {
        if (Jobs.empty()) {
            return nullptr;
        }
        std::shared_ptr<TReaderJob> job = std::move(Jobs.back());
        Jobs.pop_back();
        return job;
    }

    // Under the pool's lock.
    bool Open = true;
    std::deque<std::shared_ptr<TReaderJob>> Jobs;
};

class TJob final : public TReaderJob {
public:
    explicit TJob(std::function<void()> Work = {}) : work_(std::move(Work)) {}
    void Run(TReaderProgress&, std::size_t) override
    {
        if (work_) {
            work_();
        }
        Ran = true;
    }
    void GiveUp() override { GivenUp = true; }

    std::atomic<bool> Ran{false};
    std::atomic<bool> GivenUp{false};

private:
    std::function<void()> work_;
};

void CloseNow(int Fd)
{
    ::close(Fd);
}

// A pool outlives every worker, one left behind in a blocking call included,
// so each test's pool is never destroyed (and stays reachable from a static).
struct TPoolFixture {
    TFifoSchedule& Schedule = *new TFifoSchedule;
    TReaderPool& Pool = *new TReaderPool(Schedule, {CloseNow, nullptr});
};

template <typename TPredicate> bool Eventually(TPredicate Done)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void Queue(TPoolFixture& Fixture, const std::shared_ptr<TJob>& Job)
{
    Fixture.Pool.Submit([&] { Fixture.Schedule.Jobs.push_back(Job); });
}

TEST(ReaderPool, AHurriedJobRunsWhileTheScheduleHoldsEveryOtherBackAndStopLetsThoseGo)
{
    static TPoolFixture& fixture = *new TPoolFixture;
    fixture.Pool.UnderLock([&] { fixture.Schedule.Open = false; });
    auto held = std::make_shared<TJob>();
    Queue(fixture, held);
    auto hurried = std::make_shared<TJob>();
    ASSERT_TRUE(fixture.Pool.Hurry(hurried));
    EXPECT_TRUE(Eventually([&] { return hurried->Ran.load(); }));

    std::weak_ptr<TJob> heldJob = held;
    held.reset();
    fixture.Pool.Stop();
    EXPECT_TRUE(heldJob.expired()) << "Stop kept a queued job";
    EXPECT_EQ(fixture.Pool.Workers(), 0u);
    fixture.Pool.UnderLock([&] { fixture.Schedule.Open = true; });
}

TEST(ReaderPool, QueuedJobsRunWhenTheScheduleLetsThem)
{
    static TPoolFixture& fixture = *new TPoolFixture;
    std::vector<std::shared_ptr<TJob>> jobs;
    for (int i = 0; i < 20; ++i) {
        jobs.push_back(std::make_shared<TJob>());
        Queue(fixture, jobs.back());
    }
    EXPECT_TRUE(Eventually([&] {
        return std::all_of(jobs.begin(), jobs.end(), [](const auto& Job) { return Job->Ran.load(); });
    }));
    fixture.Pool.Stop();
}

// A worker blocked in a real read of a pipe nobody writes to, as one in a
// share whose server stopped answering.
TEST(ReaderPool, AJobWhoseWorkerDoesNotComeBackIsGivenUpAndOthersStillRun)
{
    SetHungReadTimeout(200ms);
    static TPoolFixture& fixture = *new TPoolFixture;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    auto stuck = std::make_shared<TJob>([&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(pipeFds[0], &byte, 1);
    });
    ASSERT_TRUE(fixture.Pool.Hurry(stuck));
    EXPECT_TRUE(Eventually([&] {
        fixture.Pool.ReapHung();
        return stuck->GivenUp.load();
    }));
    EXPECT_FALSE(stuck->Ran.load());

    auto next = std::make_shared<TJob>();
    ASSERT_TRUE(fixture.Pool.Hurry(next));
    EXPECT_TRUE(Eventually([&] { return next->Ran.load(); }));
    fixture.Pool.Stop(); // does not wait for the worker left behind
    EXPECT_EQ(fixture.Pool.Workers(), 0u);

    // Let the worker left behind come back and end.
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    EXPECT_TRUE(Eventually([&] { return stuck->Ran.load(); }));
    stuck.reset();
    ::close(pipeFds[1]);
    SetHungReadTimeout(0ms);
    // Its thread is detached: give it the moment it needs to leave the pool.
    std::this_thread::sleep_for(50ms);
    ::close(pipeFds[0]);
}

TEST(ReaderPool, ADescriptorHandedOverIsClosedOnAWorkerAndAWorkerClosesItsOwn)
{
    static TPoolFixture& fixture = *new TPoolFixture;
    auto first = std::make_shared<TJob>();
    ASSERT_TRUE(fixture.Pool.Hurry(first)); // the workers run from here on
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_TRUE(fixture.Pool.HandOverClose(pipeFds[0]));
    // Closed once this returns, whether or not the worker was done before.
    // Told by the pipe's other end, which has no reader left: the number
    // itself may be taken again at once by another thread (the sanitizers
    // open pipes of their own).
    fixture.Pool.WaitForCloses();
    pollfd writeEnd{pipeFds[1], POLLOUT, 0};
    ASSERT_EQ(::poll(&writeEnd, 1, 0), 1);
    EXPECT_NE(writeEnd.revents & POLLERR, 0) << "the read end is still open";
    EXPECT_FALSE(fixture.Pool.WaitForCloses()) << "nothing was left to close";

    std::atomic<bool> handedOverOnAWorker{true};
    auto onWorker = std::make_shared<TJob>([&] {
        handedOverOnAWorker = fixture.Pool.HandOverClose(pipeFds[1]);
    });
    ASSERT_TRUE(fixture.Pool.Hurry(onWorker));
    ASSERT_TRUE(Eventually([&] { return onWorker->Ran.load(); }));
    EXPECT_FALSE(handedOverOnAWorker.load()) << "a worker would wait for itself";
    ::close(pipeFds[1]);
    fixture.Pool.Stop();
}

} // namespace
