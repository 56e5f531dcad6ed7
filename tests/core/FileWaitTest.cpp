// A save's wait for its file calls on a real FUSE share whose writes stall:
// the waiting thread's routine runs while a call is unanswered, a call
// unanswered for the timeout fails the save, and the thread making the calls
// exists only for the save, or until the call it was left in returns.

#include "FileWait.h"
#include "ProcessThreads.h"

#include "Errors.h"
#include "FuseMount.h"
#include "LineList.h"
#include "TempTree.h"
#include "WholeFile.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using fusetest::FuseMount;
using fusetest::TFuseBehaviour;

namespace {

using testsupport::ThreadCount;
using testsupport::ThreadsOnceSettled;

struct TWaitCase {
    const char* Name;
    // How long the share holds a write; 0: until it is let go.
    std::chrono::milliseconds StallFor;
    std::chrono::milliseconds Timeout;
    const char* Error;
};

void PrintTo(const TWaitCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class FileWait : public ::testing::TestWithParam<TWaitCase> {};

TEST_P(FileWait, RunsTheRoutineWhileACallIsUnansweredAndGivesItUpAtTheTimeout)
{
    TRELVIK_SKIP_WITHOUT_FUSE();
    testtree::TempTree source;
    FuseMount share(source.Path(), TFuseBehaviour::StallingWritesPast(0, GetParam().StallFor));
    const std::string target = (share.Path() / "listing.txt").string();
    TStringList list;
    list.Add("c:\\line");

    // A first save, so that the threads a sanitizer's runtime starts with the
    // first thread of the process are there before the count.
    list.SaveToFile(source.Path() + "/warm-up.txt");
    const std::size_t before = ThreadCount();
    std::size_t waits = 0;
    std::size_t threadsWhileWaiting = 0;
    const TFileWait wait{.Timeout = GetParam().Timeout, .WhileWaiting = [&] {
                             ++waits;
                             threadsWhileWaiting = ThreadCount();
                         }};
    std::string error;
    try {
        list.SaveToFile(target, wait);
    } catch (const EWriteError& raised) {
        error = raised.what();
    }
    EXPECT_EQ(error, GetParam().Error);
    EXPECT_GT(waits, 0u);
    EXPECT_EQ(threadsWhileWaiting, before + 1);

    share.ReleaseStalledWrites();
    EXPECT_EQ(ThreadsOnceSettled(before), before);
    // Whatever was given up on has closed the file: it is free for the next save.
    list.SaveToFile(target);
    EXPECT_EQ(testsupport::ReadWholeFile(fs::path(source.Path()) / "listing.txt"), "c:\\line\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, FileWait,
    ::testing::Values(TWaitCase{"AnsweredInTime", std::chrono::milliseconds(300),
                                std::chrono::milliseconds(20'000), ""},
                      TWaitCase{"GivenUp", std::chrono::milliseconds(0),
                                std::chrono::milliseconds(300), "Failed to Save Stream"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
