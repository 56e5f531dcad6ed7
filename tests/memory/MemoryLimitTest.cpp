// The scan under a real address-space limit (RLIMIT_AS), set in the child
// as the walk begins, at sizes from nothing beyond what the program holds
// then to 200 MiB beyond it: whatever runs out, a read-ahead worker, the
// search on the GUI thread, the view, the save or the error box itself, every
// run must end in the complete listing file or in the error box, with the
// program still running.

#include "ForkedScan.h"
#include "TempTree.h"
#include "WholeFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// Wide enough that the read-ahead workers have plenty to read at once, with
// names long enough that the view's share of memory grows steadily: 200
// directories of 4 subdirectories of 150 files, 121,000 entries.
std::size_t FillTree(const testtree::TempTree& Tree)
{
    return testtree::FillWideTree(Tree, 200, 4, 150, std::string(24, 'n'));
}

void SetSoftLimit(rlim_t Limit)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = std::min(Limit, limit.rlim_max);
    ::setrlimit(RLIMIT_AS, &limit);
}

class MemoryLimit : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kAddressSanitizer) {
            GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, so RLIMIT_AS "
                            "cannot be had in this build: `make test` runs this case in "
                            "build-plain, and the AllocationFailure cases stand in for it here";
        }
        tree_ = testtree::LargeTree(
            [this](const testtree::TempTree& Tree) { entries_ = FillTree(Tree); });
        out_ = std::make_unique<testtree::TempTree>();
    }

    // Room: how much address space the scan may take beyond what the program
    // holds once the walk has begun; none when Limited is false. The save
    // dialog before it is Qt's own and runs free.
    TScanSetup Setup(std::size_t Room = 0, bool Limited = false) const
    {
        TScanSetup setup{.Drive = tree_->Path(),
                         .Target = out_->Path() + "/listing.txt",
                         .ViewCopy = out_->Path() + "/view.txt",
                         .Before = {},
                         .After = {},
                         .WalkStarts = {},
                         .Measure = {}};
        if (Limited) {
            setup.WalkStarts = [Room] { SetSoftLimit(AddressSpaceInUse() + Room); };
            setup.After = [] { SetSoftLimit(RLIM_INFINITY); };
        }
        return setup;
    }

    std::unique_ptr<testtree::TempTree> tree_;
    std::unique_ptr<testtree::TempTree> out_;
    std::size_t entries_ = 0;
};

TEST_F(MemoryLimit, EverySizeEndsInTheWholeListingOrTheErrorBox)
{
    // Without a limit: the reference listing.
    const TScanOutcome free = ScanInChild(Setup());
    ASSERT_TRUE(free.RanToItsEnd() && free.Errors.empty()) << free.Describe();
    ASSERT_EQ(free.ViewLines, entries_);
    const std::string reference = testsupport::ReadWholeFile(Setup().Target);

    // No room at all, where the view and the walk run out at once; then more
    // and more, past the read-ahead workers' stacks (8 MiB each), where they
    // start and run out while reading, and past their heaps (64 MiB each).
    constexpr std::size_t kRoomsKiB[] = {0,     64,    128,   256,   512,    1024,   2048,
                                         4096,  8192,  12288, 16384, 20480,  24576,  32768,
                                         49152, 65536, 81920, 98304, 131072, 163840, 204800};
    std::vector<TSqueezedScan> scans;
    for (const std::size_t kib : kRoomsKiB) {
        scans.push_back({"room " + std::to_string(kib) + " KiB", Setup(kib * 1024, true)});
    }
    ExpectEachEndsInTheListingOrTheErrorBox(scans, reference);
}

} // namespace
