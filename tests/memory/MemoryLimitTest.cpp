// The scan under a real address-space limit (RLIMIT_AS), set in the child
// just before the button is pressed, at sizes from a small share of what the
// scan takes to well beyond it: whatever runs out, a read-ahead worker, the
// search on the GUI thread, the view, the save or the error box itself, every
// run must end in the complete listing file or in the error box, with the
// program still running.

#include "ForkedScan.h"
#include "TempTree.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <vector>

namespace {

// Wide enough that the read-ahead workers have plenty to read at once, with
// names long enough that the view's share of memory grows steadily: 200
// directories of 4 subdirectories of 150 files, 121,000 entries.
std::size_t FillTree(const testtree::TempTree& Tree)
{
    std::size_t entries = 0;
    const std::string padding(24, 'n');
    for (int top = 0; top < 200; ++top) {
        const std::string dir = "folder_" + padding + "_" + std::to_string(top);
        Tree.Dir(dir);
        ++entries;
        for (int sub = 0; sub < 4; ++sub) {
            const std::string inner = dir + "/inner_" + std::to_string(sub);
            Tree.Dir(inner);
            ++entries;
            for (int file = 0; file < 150; ++file) {
                Tree.File(inner + "/file_" + padding + "_" + std::to_string(file) + ".dat");
                ++entries;
            }
        }
    }
    return entries;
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

    // Room: how much address space the scan may take beyond what the window
    // holds when the button is pressed; 0 for no limit. Measured: how much
    // the scan took.
    TScanSetup Setup(std::size_t Room) const
    {
        static std::size_t start = 0;
        TScanSetup setup{.Drive = tree_->Path(),
                         .Target = out_->Path() + "/listing.txt",
                         .ViewCopy = out_->Path() + "/view.txt",
                         .Before = [] { start = AddressSpaceInUse(); },
                         .After = {},
                         .WalkStarts = {},
                         .Measure = [] { return AddressSpaceInUse() - start; }};
        if (Room != 0) {
            setup.Before = [Room] {
                start = AddressSpaceInUse();
                SetSoftLimit(start + Room);
            };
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
    // Without a limit: the reference listing, and the room the scan takes.
    const TScanOutcome free = ScanInChild(Setup(0));
    ASSERT_TRUE(free.RanToItsEnd() && free.Errors.empty()) << free.Describe();
    ASSERT_EQ(free.ViewLines, entries_);
    const std::string reference = ReadFile(Setup(0).Target);

    // Shares of that room, where the view, the walk and the save run out in
    // turn; then more, in steps of 5 MiB up to 60 MiB, where the read-ahead
    // workers' stacks (8 MiB each) fit and the workers run out while reading.
    std::vector<std::size_t> rooms;
    for (const double share : {0.1, 0.3, 0.5, 0.7, 0.8, 0.9, 1.0, 1.1}) {
        rooms.push_back(static_cast<std::size_t>(static_cast<double>(free.Measured) * share));
    }
    for (std::size_t stacks = 1; stacks <= 12; ++stacks) {
        rooms.push_back(free.Measured + stacks * (5u << 20));
    }
    int boxes = 0;
    int listings = 0;
    for (const std::size_t room : rooms) {
        std::filesystem::remove(Setup(0).Target);
        const TScanSetup setup = Setup(room);
        const TScanOutcome run = ScanInChild(setup);
        SCOPED_TRACE("room " + std::to_string(room / 1024) + " KiB");
        ExpectListingOrErrorBox(run, setup, reference);
        (run.Errors.empty() ? listings : boxes) += 1;
        std::printf("room %zu KiB: %s\n", room / 1024, run.Describe().c_str());
    }
    // Both ends were reached, or the sizes tried prove nothing.
    EXPECT_GT(boxes, 0);
    EXPECT_GT(listings, 0);
}

} // namespace
