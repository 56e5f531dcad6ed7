// The read-ahead pool on its own, and what it holds after walks that end in
// every way: each count must come back to zero, or read-ahead would shrink or
// stop for good in a long-running program.

#include "PosixReadAhead.h"
#include "SearchReadAhead.h"

#include "Errors.h"
#include "FileSearch.h"
#include "LineList.h"
#include "ListDirectory.h"
#include "MessagePump.h"
#include "SearchTesting.h"
#include "TempTree.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testtree::ScopedDriveC;
using testtree::TempTree;
using Lines = std::vector<std::string>;

void ExpectNothingHeld(const char* When)
{
    const TReadAheadCounts counts = ReadAheadCounts();
    EXPECT_EQ(counts.Bytes, 0u) << When;
    EXPECT_EQ(counts.Descriptors, 0u) << When;
}

// The names of a reader, in order, as the search hands them out.
Lines NamesOf(TDirectoryReader& Reader)
{
    Lines names;
    std::string_view name;
    bool directory = false;
    while (Reader.Next(name, directory)) {
        names.emplace_back(name);
    }
    return names;
}

Lines ReadDirectly(const std::string& Path)
{
    const UniqueFd fd(::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TDirectoryReader reader;
    while (!reader.ReadSlice(fd.Get())) {
    }
    return NamesOf(reader);
}

// The order read-ahead reads in is the walk's: a directory before all that is
// beneath it, siblings by the search's name order, and where paths part the
// order of the names there; a root opened later after all of an earlier one.
TEST(WalkOrder, PlacesCompareAsTheWalkEntersThem)
{
    const auto root = TWalkPlace::Root("c:\\");
    const auto a = TWalkPlace::Child(root, "a");
    const auto ab = TWalkPlace::Child(a, "b");
    const auto abc = TWalkPlace::Child(ab, "c");
    const auto upperB = TWalkPlace::Child(root, "B");
    const auto bz = TWalkPlace::Child(upperB, "z");
    const auto later = TWalkPlace::Root("c:\\");
    const auto laterA = TWalkPlace::Child(later, "a");
    // In walk order, each before all that follow it.
    const std::vector<std::shared_ptr<const TWalkPlace>> walk{root, a,  ab,    abc,
                                                             upperB, bz, later, laterA};
    for (std::size_t i = 0; i < walk.size(); ++i) {
        EXPECT_FALSE(WalkBefore(*walk[i], *walk[i])) << i;
        for (std::size_t j = i + 1; j < walk.size(); ++j) {
            EXPECT_TRUE(WalkBefore(*walk[i], *walk[j])) << i << " before " << j;
            EXPECT_FALSE(WalkBefore(*walk[j], *walk[i])) << j << " after " << i;
        }
    }
}

// A walk a hundred thousand levels deep holds a chain of places as long, and
// the last holder may be a reader, on a small stack: a chain of a million,
// let go on a thread of 256 KiB, must not go one destructor inside another.
TEST(WalkOrder, ADeepChainOfPlacesIsLetGoOnASmallStack)
{
    std::shared_ptr<const TWalkPlace> deepest = TWalkPlace::Root("c:\\");
    for (int level = 0; level < 1'000'000; ++level) {
        deepest = TWalkPlace::Child(std::move(deepest), "d");
    }
    pthread_attr_t attributes;
    ASSERT_EQ(::pthread_attr_init(&attributes), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attributes, 256u << 10), 0);
    pthread_t thread;
    auto letGo = [](void* Place) -> void* {
        static_cast<std::shared_ptr<const TWalkPlace>*>(Place)->reset();
        return nullptr;
    };
    ASSERT_EQ(::pthread_create(&thread, &attributes, letGo, &deepest), 0);
    ASSERT_EQ(::pthread_join(thread, nullptr), 0);
    ::pthread_attr_destroy(&attributes);
    EXPECT_EQ(deepest, nullptr);
}

// Installs a slice hook, a memory cap and a descriptor cap for one test, and
// stops the workers before they go away.
class ReadAheadPoolTest : public ::testing::Test {
protected:
    TempTree tree;
    ~ReadAheadPoolTest() override
    {
        StopReadAhead();
        SetReadAheadSliceHook({});
        SetReadAheadMemoryCap(0);
    }

    const std::shared_ptr<const TWalkPlace> root_ = TWalkPlace::Root("c:\\");

    std::shared_ptr<const TReadAheadFd> Root()
    {
        SetReadAheadDescriptorCap(64);
        const UniqueFd fd(::open(tree.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return ShareWithReadAhead(fd.Get());
    }

    std::shared_ptr<TReadAheadJob> Job(const std::shared_ptr<const TReadAheadFd>& Parent,
                                       const std::string& Name)
    {
        struct stat status {};
        ::stat(tree.Path().c_str(), &status);
        return std::make_shared<TReadAheadJob>(Parent, TReadAheadParent{status.st_dev, true},
                                               TWalkPlace::Child(root_, Name));
    }
};

TEST_F(ReadAheadPoolTest, AJobCancelledWhileAWorkerReadsItIsDroppedWithAllItHeld)
{
    // Three slices' worth of names, so the worker is held between two of them.
    tree.Dir("big");
    for (std::size_t i = 0; i < 3 * TDirectoryReader::kRunLength; ++i) {
        tree.File("big/f" + std::to_string(i));
    }
    const int descriptorsBefore = testtree::OpenDescriptorCount();
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    bool cancelled = false;
    int slices = 0;
    SetReadAheadSliceHook([&](const std::string&) {
        std::unique_lock lock(mutex);
        ++slices;
        reading = true;
        changed.notify_all();
        changed.wait(lock, [&] { return cancelled; });
    });
    {
        const auto job = Job(Root(), "big");
        QueueReadAhead({job});
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return reading; });
        }
        EXPECT_GT(ReadAheadCounts().Descriptors, 0u);
        EXPECT_GE(ReadAheadCounts().Bytes, kReadAheadReadReserve);
        job->Cancel();
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
        StopReadAhead();
        TReadAheadResult result;
        EXPECT_FALSE(job->Take(result));
    }
    // The worker saw the cancel at the first slice's end and read no further.
    EXPECT_EQ(slices, 1);
    ExpectNothingHeld("after the cancelled read");
    EXPECT_EQ(testtree::OpenDescriptorCount(), descriptorsBefore);
}

TEST_F(ReadAheadPoolTest, TheSubdirectoriesAWorkerQueuesComeRightAfterTheirDirectory)
{
    tree.Dir("d");
    tree.Dir("d/x");
    tree.Dir("d/y");
    tree.Dir("e");
    std::shared_ptr<TReadAheadJob> d;
    std::shared_ptr<TReadAheadJob> e;
    {
        const auto parent = Root();
        d = Job(parent, "d");
        e = Job(parent, "e");
    }
    QueueReadAhead({d, e});
    TReadAheadResult result;
    ASSERT_TRUE(d->Take(result));
    ASSERT_TRUE(result.ChildrenQueued);
    ASSERT_EQ(result.Children.size(), 2u);
    for (const auto& child : result.Children) {
        EXPECT_TRUE(WalkBefore(*d->Place(), *child->Place())) << child->Name();
        EXPECT_TRUE(WalkBefore(*child->Place(), *e->Place())) << child->Name();
    }
    TReadAheadResult rest;
    EXPECT_TRUE(e->Take(rest));
    TSearchReadAhead::CancelAll(result.Children);
    StopReadAhead();
}

TEST_F(ReadAheadPoolTest, AtTheMemoryCapWorkersWaitAndEveryResultIsStillRight)
{
    // Directories of a few hundred names, each under a read's reserve, and a
    // cap that holds a handful of them: the workers must stop at it, and go on
    // as the results are taken.
    constexpr int kDirectories = 48;
    for (int d = 0; d < kDirectories; ++d) {
        const std::string dir = "d" + std::to_string(d);
        tree.Dir(dir);
        for (int f = 0; f < 300; ++f) {
            tree.File(dir + "/file_with_a_longer_name_" + std::to_string(f));
        }
    }
    const std::size_t cap = 4 * kReadAheadReadReserve;
    SetReadAheadMemoryCap(cap);
    std::mutex mutex;
    std::size_t most = 0;
    SetReadAheadSliceHook([&](const std::string&) {
        std::lock_guard lock(mutex);
        most = std::max(most, ReadAheadCounts().Bytes);
    });
    std::vector<std::shared_ptr<TReadAheadJob>> jobs;
    {
        const auto parent = Root();
        for (int d = 0; d < kDirectories; ++d) {
            jobs.push_back(Job(parent, "d" + std::to_string(d)));
        }
    }
    QueueReadAhead(jobs);
    // The workers stop where another read's reserve would pass the cap.
    while (ReadAheadCounts().Bytes + kReadAheadReadReserve <= cap) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(ReadAheadCounts().Bytes, cap);
    // Take them in another order than the walk's: those not read yet are
    // hurried past the cap.
    for (int d = 0; d < kDirectories; ++d) {
        TReadAheadResult result;
        ASSERT_TRUE(jobs[static_cast<std::size_t>(d)]->Take(result)) << d;
        EXPECT_EQ(result.Error, 0);
        EXPECT_EQ(NamesOf(result.Reader), ReadDirectly(tree.Path() + "/d" + std::to_string(d)))
            << d;
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_LE(most, cap);
    }
    jobs.clear();
    StopReadAhead();
    ExpectNothingHeld("after every result was taken");
}

TEST_F(ReadAheadPoolTest, WithoutADescriptorToSpareAHurriedJobIsReadWithTheSearchesOwn)
{
    tree.Dir("a");
    tree.File("a/x");
    {
        const auto parent = Root();
        SetReadAheadDescriptorCap(0); // the parent's duplicate is all there is
        // Queued, no worker would read it (one that pops it leaves it to the
        // search); the search hurries it instead.
        const auto job = Job(parent, "a");
        TReadAheadResult result;
        ASSERT_TRUE(job->Take(result));
        EXPECT_EQ(result.Error, 0);
        EXPECT_EQ(NamesOf(result.Reader), (Lines{".", "..", "x"}));
    }
    StopReadAhead();
    ExpectNothingHeld("after the hurried job was read");
}

class ReadAheadWalkTest : public ::testing::Test {
protected:
    TempTree tree;
    ScopedDriveC drive{tree.Path()};

    // Three levels of five directories, each with a few files.
    void MakeTree()
    {
        std::vector<std::string> level{""};
        for (int depth = 0; depth < 3; ++depth) {
            std::vector<std::string> next;
            for (const std::string& parent : level) {
                for (char name = 'a'; name < 'f'; ++name) {
                    const std::string dir =
                        parent.empty() ? std::string(1, name) : parent + "/" + name;
                    tree.Dir(dir);
                    tree.File(dir + "/one");
                    tree.File(dir + "/two");
                    next.push_back(dir);
                }
            }
            level = std::move(next);
        }
    }
};

// A list that refuses its line number RefuseAt, as a full view does.
class RefusingList final : public TStrings {
public:
    explicit RefusingList(std::size_t RefuseAt) : refuseAt_(RefuseAt) {}
    void Clear() override { count_ = 0; }
    void Add(std::string_view) override
    {
        if (++count_ == refuseAt_) {
            throw EOutOfResources("refused");
        }
    }
    std::size_t Count() const override { return count_; }
    void SaveToFile(const std::string&) const override {}

private:
    std::size_t refuseAt_;
    std::size_t count_ = 0;
};

TEST_F(ReadAheadWalkTest, EveryCountIsBackToZeroAfterWalksThatEndEarlyOrComplete)
{
    MakeTree();
    constexpr std::size_t kLines = 3 * (5 + 25 + 125);
    for (const std::size_t refuseAt : {std::size_t{1}, std::size_t{7}, kLines / 2, kLines + 1}) {
        RefusingList list(refuseAt);
        if (refuseAt > kLines) {
            ListDirectory("c:", "", list);
            EXPECT_EQ(list.Count(), kLines);
        } else {
            EXPECT_THROW(ListDirectory("c:", "", list), EOutOfResources);
        }
        ExpectNothingHeld(("refused line " + std::to_string(refuseAt)).c_str());
    }
}

TEST_F(ReadAheadWalkTest, EveryCountIsBackToZeroWhenSearchesAreClosedMidWay)
{
    MakeTree();
    const int descriptorsBefore = testtree::OpenDescriptorCount();
    {
        TSearchRec outer;
        ASSERT_EQ(FindFirst("c:\\*.*", faAnyFile, outer), 0);
        TSearchRec inner;
        ASSERT_EQ(FindFirst("c:\\a\\*.*", faAnyFile, inner), 0);
        // The workers hold results below "a" and its siblings now, or soon.
        ASSERT_EQ(FindNext(inner), 0);
    }
    ExpectNothingHeld("after two searches closed part-way");
    EXPECT_EQ(testtree::OpenDescriptorCount(), descriptorsBefore);
}

} // namespace
