// The read-ahead policy over a directory reader of the test's own, an
// in-memory tree: what every system's search relies on it for (walk order,
// the memory cap, dropping the latest result, a hung read given up, nothing
// held once a walk ends), with no system's file functions beneath it.

#include "ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

} // namespace

// Siblings in byte order, as this tree hands them out.
bool SiblingBefore(std::string_view A, std::string_view B)
{
    return A < B;
}

namespace {

// A directory of the in-memory tree: its subdirectories by name, and how many
// bytes its listing costs.
struct TMemoryDir {
    std::map<std::string, std::shared_ptr<const TMemoryDir>> Dirs;
    std::size_t Bytes = 64;
};

// What a test watches: the order the directories are read in, and a gate a
// read of one name stops at until it opens.
struct TWatch {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::string> Read;
    std::string HoldAt;
    bool Held = false;
    bool Release = false;
};
TWatch& Watch()
{
    static TWatch& watch = *new TWatch;
    return watch;
}
std::shared_ptr<const TMemoryDir>& TreeRoot()
{
    static std::shared_ptr<const TMemoryDir>& root = *new std::shared_ptr<const TMemoryDir>;
    return root;
}

struct TMemoryDirectories {
    struct THandle {
        std::shared_ptr<const TMemoryDir> Dir;
        explicit operator bool() const { return Dir != nullptr; }
    };
    struct TParent {};
    struct TFound {};
    class TListing {
    public:
        std::size_t Bytes() const { return dir_ ? dir_->Bytes : 0; }
        std::size_t Directories() const { return dir_ ? dir_->Dirs.size() : 0; }
        int Error() const { return 0; }
        template <typename TVisit> void ForEachDirectory(TVisit Visit) const
        {
            if (dir_) {
                for (const auto& [name, dir] : dir_->Dirs) {
                    Visit(std::string_view(name));
                }
            }
        }
        std::shared_ptr<const TMemoryDir> dir_;
    };

    template <typename TResult, typename TBetween>
    static TReadEnd Read(const THandle* Parent, const TParent&, const std::string& Name,
                         TReadAheadWork, TResult& Result, THandle& Opened, TBetween Between)
    {
        {
            std::unique_lock lock(Watch().Mutex);
            Watch().Read.push_back(Name);
            if (Name == Watch().HoldAt) {
                Watch().Held = true;
                Watch().Changed.notify_all();
                Watch().Changed.wait(lock, [] { return Watch().Release; });
            }
        }
        const std::shared_ptr<const TMemoryDir> from = Parent ? Parent->Dir : TreeRoot();
        const auto found = from->Dirs.find(Name);
        if (Parent == nullptr) {
            Opened.Dir = from;
        } else if (found == from->Dirs.end()) {
            Result.Error = ENOENT;
            return TReadEnd::Read;
        } else {
            Opened.Dir = found->second;
        }
        Result.Reader.dir_ = Opened.Dir;
        return Between() ? TReadEnd::Read : TReadEnd::Stopped;
    }
    static THandle Duplicate(const THandle& Handle) { return Handle; }
    static TParent ParentOf(const TFound&) { return {}; }
    static bool KeepsChildrenQueued(const TFound&) { return true; }
    static unsigned Cores() { return 4; }
    static bool ReadFromDiskSinceAsked() { return false; }
};

using TMemoryReadAhead = TReadAhead<TMemoryDirectories>;
using TJob = TReadAheadJobOf<TMemoryDirectories>;
using TResult = TReadAheadResultOf<TMemoryDirectories>;

std::shared_ptr<const TMemoryDir> Dir(std::vector<std::pair<std::string, std::shared_ptr<const TMemoryDir>>> Subdirectories,
                                      std::size_t Bytes = 64)
{
    auto dir = std::make_shared<TMemoryDir>();
    for (auto& [name, sub] : Subdirectories) {
        dir->Dirs.emplace(name, std::move(sub));
    }
    dir->Bytes = Bytes;
    return dir;
}

class ReadAheadPolicyTest : public ::testing::Test {
protected:
    ReadAheadPolicyTest()
    {
        TReadAheadBudget::Instance().SetHandleCap(1000);
        std::lock_guard lock(Watch().Mutex);
        Watch().Read.clear();
        Watch().HoldAt.clear();
        Watch().Held = false;
        Watch().Release = false;
    }
    ~ReadAheadPolicyTest() override
    {
        TMemoryReadAhead::Instance().Stop();
        TMemoryReadAhead::Instance().SetWorkers(0);
        TReadAheadBudget::Instance().SetMemoryCap(0);
        SetHungReadTimeout(0ms);
        const TReadAheadCounts counts = TMemoryReadAhead::Instance().Counts();
        EXPECT_EQ(counts.Bytes, 0u);
        EXPECT_EQ(counts.Descriptors, 0u);
    }

    // The jobs of the root's subdirectories, as a search hands them over.
    std::vector<std::shared_ptr<TJob>> JobsOfTheRoot()
    {
        TResult root = TMemoryReadAhead::ReadOnReader({}, "c:", place_);
        EXPECT_EQ(root.Error, 0);
        auto parent = TMemoryReadAhead::Instance().Share(root.Fd);
        EXPECT_NE(parent, nullptr);
        return TMemoryReadAhead::SubdirectoryJobs(root.Reader, parent, {}, place_);
    }

    const std::shared_ptr<const TWalkPlace> place_ = TWalkPlace::Root("c:\\");
};

std::vector<std::string> ReadSoFar()
{
    std::lock_guard lock(Watch().Mutex);
    return Watch().Read;
}

TEST_F(ReadAheadPolicyTest, OneReaderReadsTheTreeInWalkOrderWhateverOrderItIsQueuedIn)
{
    TreeRoot() = Dir({{"a", Dir({{"a1", Dir({})}, {"a2", Dir({})}})},
                      {"b", Dir({{"b1", Dir({})}})},
                      {"c", Dir({})}});
    TMemoryReadAhead::Instance().SetWorkers(1);
    std::vector<std::shared_ptr<TJob>> jobs = JobsOfTheRoot();
    std::reverse(jobs.begin(), jobs.end());
    {
        // Held at the first read, so that all of the root's jobs are queued
        // before the one reader picks the next.
        std::lock_guard lock(Watch().Mutex);
        Watch().HoldAt = "a";
    }
    TMemoryReadAhead::Instance().Submit(jobs);
    {
        std::unique_lock lock(Watch().Mutex);
        Watch().Changed.wait(lock, [] { return Watch().Held; });
        Watch().Release = true;
    }
    Watch().Changed.notify_all();
    std::vector<std::string> expected = {"c:\\", "a", "a1", "a2", "b", "b1", "c"};
    for (auto started = std::chrono::steady_clock::now();
         ReadSoFar().size() < expected.size() && std::chrono::steady_clock::now() - started < 10s;) {
        std::this_thread::sleep_for(1ms);
    }
    // "a" is first whichever job the reader woke to; the rest follow the walk.
    EXPECT_EQ(ReadSoFar(), expected);
    for (const auto& job : jobs) {
        job->Cancel();
    }
}

TEST_F(ReadAheadPolicyTest, EveryResultIsRightAtTheMemoryCapAndNothingIsHeldAfter)
{
    std::vector<std::pair<std::string, std::shared_ptr<const TMemoryDir>>> subdirectories;
    for (int d = 0; d < 40; ++d) {
        subdirectories.emplace_back("d" + std::to_string(100 + d),
                                    Dir({{"x", Dir({}, 8 << 10)}}, 20 << 10));
    }
    TreeRoot() = Dir(subdirectories);
    TReadAheadBudget::Instance().SetMemoryCap(3 * kReadAheadReadReserve);
    std::vector<std::shared_ptr<TJob>> jobs = JobsOfTheRoot();
    TMemoryReadAhead::Instance().Submit(jobs);
    // Taken against the walk's order: those not read yet are hurried past
    // the cap, those read are the right ones, and those dropped for room
    // are read again the search's way.
    const TMemoryDirectories::THandle root{TreeRoot()};
    for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
        TResult result;
        if (!(*job)->Take(result)) {
            result = TMemoryReadAhead::ReadOnReader({root, {}}, (*job)->Name(), (*job)->Place());
        }
        EXPECT_EQ(result.Error, 0);
        EXPECT_EQ(result.Reader.Directories(), 1u) << (*job)->Name();
        EXPECT_LE(TReadAheadBudget::Instance().Bytes(),
                  3 * kReadAheadReadReserve + result.Reader.Bytes() + kReadAheadReadReserve);
        for (const auto& child : result.Children) {
            child->Cancel();
        }
    }
}

TEST_F(ReadAheadPolicyTest, AReadThatNeverReturnsIsGivenUpAsUnreadable)
{
    TreeRoot() = Dir({{"hung", Dir({})}, {"next", Dir({})}});
    SetHungReadTimeout(200ms);
    std::vector<std::shared_ptr<TJob>> jobs = JobsOfTheRoot();
    {
        std::lock_guard lock(Watch().Mutex);
        Watch().HoldAt = "hung";
    }
    TResult hung;
    ASSERT_TRUE(jobs[0]->Take(hung));
    EXPECT_EQ(hung.Error, ETIMEDOUT);
    TResult next;
    ASSERT_TRUE(jobs[1]->Take(next));
    EXPECT_EQ(next.Error, 0);
    {
        std::lock_guard lock(Watch().Mutex);
        Watch().Release = true;
    }
    Watch().Changed.notify_all();
    // The worker left behind comes back and ends on its own.
    std::this_thread::sleep_for(50ms);
}

} // namespace
