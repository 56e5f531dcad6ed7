// The scan with allocations made to fail on purpose, for the builds where a
// real address-space limit cannot be had (AddressSanitizer reserves terabytes
// of it): this binary's operator new fails every allocation of the read-ahead
// workers, or every allocation that would take the memory held above a
// budget, on whatever thread. Each run must end in the complete listing or in
// the error box, with the program still running.

#include "ForkedScan.h"
#include "PosixReadAhead.h"
#include "TempTree.h"
#include "WholeFile.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <malloc.h>
#include <new>
#include <pthread.h>

namespace {

// What operator new holds now and at most, and the budget it must stay in.
std::atomic<std::size_t> gHeld{0};
std::atomic<std::size_t> gPeak{0};
std::size_t gStart = 0;
std::atomic<std::size_t> gBudget{std::numeric_limits<std::size_t>::max()};
// Whether the threads the program starts itself fail every allocation.
std::atomic<bool> gWorkersFail{false};
pthread_t gMainThread = pthread_self();

// Whether this thread was started by Qt (its painting pool, the save dialog's
// file model), as pthread_create below marks it: the program's own workers
// are the other threads besides the GUI thread.
thread_local bool tQtThread = false;
bool IsProgramsOwnWorker()
{
    return pthread_equal(pthread_self(), gMainThread) == 0 && !tQtThread;
}

struct TThreadStart {
    void* (*Routine)(void*);
    void* Argument;
    bool Qt;
};

void* StartMarked(void* Start)
{
    const TThreadStart start = *static_cast<TThreadStart*>(Start);
    std::free(Start);
    tQtThread = start.Qt;
    return start.Routine(start.Argument);
}

bool InQt(void* Code)
{
    Dl_info info{};
    return ::dladdr(Code, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libQt6") != nullptr;
}

// Over the budget, what the program does itself fails: the walk, the search
// and its workers, the view's store, the save, the error box. Qt's painting
// and event handling, which are not written to survive a failed allocation,
// are spared.
bool MustFail(std::size_t Size)
{
    if (gHeld.load(std::memory_order_relaxed) + Size > gBudget.load(std::memory_order_relaxed) &&
        (pthread_equal(pthread_self(), gMainThread) == 0 ? IsProgramsOwnWorker()
                                                         : DispatchDepth() <= 1)) {
        return true;
    }
    return gWorkersFail.load(std::memory_order_relaxed) && IsProgramsOwnWorker();
}

// 60 directories of 3 subdirectories of 100 files: about 18,200 entries.
std::size_t FillTree(const testtree::TempTree& Tree)
{
    return testtree::FillWideTree(Tree, 60, 3, 100);
}

class AllocationFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_ = testtree::LargeTree(
            [this](const testtree::TempTree& Tree) { entries_ = FillTree(Tree); });
        out_ = std::make_unique<testtree::TempTree>();
        const TScanOutcome free = ScanInChild(Setup());
        ASSERT_TRUE(free.RanToItsEnd() && free.Errors.empty()) << free.Describe();
        ASSERT_EQ(free.ViewLines, entries_);
        reference_ = testsupport::ReadWholeFile(Target());
        peak_ = free.Measured;
        std::filesystem::remove(Target());
    }

    std::string Target() const { return out_->Path() + "/listing.txt"; }

    TScanSetup Setup() const
    {
        return {.Drive = tree_->Path(),
                .Target = Target(),
                .ViewCopy = out_->Path() + "/view.txt",
                .Before = {},
                .After = {},
                // What the walk, the count and the save hold at most.
                .WalkStarts = [] { gPeak = gStart = gHeld.load(); },
                .Measure = [] { return gPeak - gStart; }};
    }

    std::unique_ptr<testtree::TempTree> tree_;
    std::unique_ptr<testtree::TempTree> out_;
    std::size_t entries_ = 0;
    std::string reference_;
    std::size_t peak_ = 0;
};

TEST_F(AllocationFailure, WorkersThatCannotAllocateLeaveTheirDirectoriesToTheSearch)
{
    TScanSetup setup = Setup();
    setup.Before = [] { gWorkersFail = true; };
    setup.After = [] { gWorkersFail = false; };
    const TScanOutcome run = ScanInChild(setup);
    SCOPED_TRACE(run.Describe());
    ASSERT_TRUE(run.RanToItsEnd());
    EXPECT_TRUE(run.Errors.empty());
    EXPECT_EQ(testsupport::ReadWholeFile(Target()), reference_);
}

TEST_F(AllocationFailure, EveryBudgetEndsInTheWholeListingOrTheErrorBox)
{
    // From a tenth of what the walk and the save held at most in the free run
    // to half as much again; last, that with room for all that read-ahead may
    // hold besides. How far the workers get ahead of the walk depends on the
    // timing, and with it the peak, which differs from run to run, quiet or
    // loaded.
    std::vector<std::size_t> rooms;
    for (const double share : {0.1, 0.25, 0.4, 0.55, 0.7, 0.8, 0.9, 0.95, 1.0, 1.5}) {
        rooms.push_back(static_cast<std::size_t>(static_cast<double>(peak_) * share));
    }
    rooms.push_back(peak_ + kReadAheadMemoryCap);
    std::vector<TSqueezedScan> scans;
    for (const std::size_t room : rooms) {
        TScanSetup setup = Setup();
        setup.WalkStarts = [room] { gBudget = gHeld.load() + room; };
        setup.After = [] { gBudget = std::numeric_limits<std::size_t>::max(); };
        scans.push_back({"a budget of " + std::to_string(room / 1024) + " KiB", std::move(setup)});
    }
    ExpectEachEndsInTheListingOrTheErrorBox(scans, reference_);
}

} // namespace

// The replaced operator new allocates with malloc, so free is the matching
// release; GCC cannot see the pair once it inlines them in optimised builds.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t Size)
{
    if (MustFail(Size)) {
        throw std::bad_alloc();
    }
    void* memory = std::malloc(Size == 0 ? 1 : Size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    const std::size_t size = malloc_usable_size(memory);
    const std::size_t held = gHeld.fetch_add(size) + size;
    for (std::size_t peak = gPeak.load(); held > peak && !gPeak.compare_exchange_weak(peak, held);) {
    }
    return memory;
}

void operator delete(void* Memory) noexcept
{
    if (Memory != nullptr) {
        gHeld.fetch_sub(malloc_usable_size(Memory));
        std::free(Memory);
    }
}

// Every other form goes through the two above, so that each allocation is
// released by its own kind (AddressSanitizer's forms would not pair with these).
void* operator new[](std::size_t Size)
{
    return operator new(Size);
}

void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(Size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t Size, const std::nothrow_t& NoThrow) noexcept
{
    return operator new(Size, NoThrow);
}

void operator delete(void* Memory, std::size_t) noexcept
{
    operator delete(Memory);
}

void operator delete[](void* Memory) noexcept
{
    operator delete(Memory);
}

void operator delete[](void* Memory, std::size_t) noexcept
{
    operator delete(Memory);
}

void operator delete(void* Memory, const std::nothrow_t&) noexcept
{
    operator delete(Memory);
}

void operator delete[](void* Memory, const std::nothrow_t&) noexcept
{
    operator delete(Memory);
}

// Every thread starts through here, marked with who started it.
extern "C" int pthread_create(pthread_t* Thread, const pthread_attr_t* Attributes,
                              void* (*Routine)(void*), void* Argument)
{
    using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = reinterpret_cast<TCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
    auto* start = static_cast<TThreadStart*>(std::malloc(sizeof(TThreadStart)));
    if (start == nullptr) {
        return EAGAIN;
    }
    *start = {Routine, Argument, InQt(__builtin_return_address(0))};
    const int result = create(Thread, Attributes, StartMarked, start);
    if (result != 0) {
        std::free(start);
    }
    return result;
}
