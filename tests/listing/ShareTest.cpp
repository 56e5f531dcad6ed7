// Walks of a real FUSE share the test mounts: which thread the share is asked
// by, and a share whose server stops answering.

#include "ListDirectory.h"

#include "FakeList.h"
#include "FuseMount.h"
#include "SearchOptions.h"
#include "TempTree.h"
#include "UniqueFd.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using fusetest::FuseMount;
using fusetest::TFuseBehaviour;
using testtree::ScopedDriveC;
using testtree::TempTree;
using Lines = std::vector<std::string>;

class ScopedWalkSettings {
public:
    ScopedWalkSettings(bool ReadAhead, bool IgnoreTypes) : options_(With(ReadAhead, IgnoreTypes)) {}

private:
    static TSearchOptions With(bool ReadAhead, bool IgnoreTypes)
    {
        TSearchOptions options = SearchOptions();
        options.ReadAhead = ReadAhead;
        options.IgnoreEntryTypes = IgnoreTypes;
        return options;
    }
    TScopedSearchOptions options_;
};

Lines Walk()
{
    TFakeList list(TFakeList::Keeping::Lines);
    ListDirectory("c:", "", list);
    return list.Added();
}

// A share of a few levels, with a directory of more entries than one read
// of the kernel's returns.
void FillShare(const TempTree& Tree)
{
    Tree.Dir("a");
    Tree.Dir("a/b");
    Tree.Dir("a/b/c");
    Tree.File("a/x");
    Tree.File("a/b/y");
    Tree.Dir("d");
    for (int i = 0; i < 300; ++i) {
        Tree.File("d/file_with_a_name_of_some_length_" + std::to_string(i));
    }
    Tree.Dir("e");
    Tree.Dir("e/f");
}

Lines WalkOf(const std::string& Root)
{
    const ScopedDriveC drive(Root);
    return Walk();
}

// The thread ids the share saw its operations come from, after the first
// From bytes of its log, and what the thread Asking asked for.
struct TCallers {
    std::set<long> Threads;
    std::string AskedBy;
};
TCallers Callers(const std::string& Log, std::streamoff From, long Asking)
{
    TCallers callers;
    std::ifstream in(Log);
    in.seekg(From);
    for (std::string line; std::getline(in, line);) {
        const long thread = std::stol(line.substr(0, line.find(' ')));
        callers.Threads.insert(thread);
        if (thread == Asking) {
            callers.AskedBy += line.substr(line.find(' ') + 1) + "\n";
        }
    }
    return callers;
}

class ShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto why = FuseMount::Unavailable()) {
            GTEST_SKIP() << *why;
        }
    }

    TempTree source;
    TempTree logs;
};

struct TCallerCase {
    const char* Name;
    bool ReadAhead;
    bool IgnoreTypes; // every entry's type asked of the share
    std::chrono::milliseconds Delay;
};

class TheWalkersThread : public ShareTest, public ::testing::WithParamInterface<TCallerCase> {};

TEST_P(TheWalkersThread, AsksTheShareNothingAndTheListingIsTheSame)
{
    FillShare(source);
    const Lines reference = WalkOf(source.Path());
    TFuseBehaviour behaviour = TFuseBehaviour::SlowBy(GetParam().Delay);
    behaviour.CallersLog = logs.Path() + "/callers.log";
    // No cache of names or attributes in the kernel: every open and stat of
    // the walk reaches the share.
    behaviour.MountOptions = "entry_timeout=0,attr_timeout=0,negative_timeout=0";
    FuseMount share(source.Path(), behaviour);

    const ScopedWalkSettings settings(GetParam().ReadAhead, GetParam().IgnoreTypes);
    // What the test's own thread asked while mounting is not the walk's.
    const auto before = static_cast<std::streamoff>(std::ifstream(behaviour.CallersLog, std::ios::ate).tellg());
    EXPECT_EQ(WalkOf(share.Path().string()), reference);

    const TCallers callers = Callers(behaviour.CallersLog, std::max<std::streamoff>(before, 0),
                                     static_cast<long>(::gettid()));
    EXPECT_FALSE(callers.Threads.empty()) << "the walk never reached the share";
    EXPECT_EQ(callers.AskedBy, "") << "the walker's thread waited on the share itself for these";
}

INSTANTIATE_TEST_SUITE_P(
    Walks, TheWalkersThread,
    ::testing::Values(TCallerCase{"ReadAhead", true, false, std::chrono::milliseconds(0)},
                      TCallerCase{"NoReadAhead", false, false, std::chrono::milliseconds(0)},
                      TCallerCase{"TypesAsked", true, true, std::chrono::milliseconds(0)},
                      TCallerCase{"NoReadAheadTypesAsked", false, true, std::chrono::milliseconds(0)},
                      TCallerCase{"SlowShare", true, false, std::chrono::milliseconds(5)}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A share that gives no entry types, where the type of each entry is asked
// of the server: when that ask is lost, an entry that opens as a folder is
// one; once the server has gone, nothing answers, and nothing shows a folder.
struct TUntypedCase {
    const char* Name;
    bool ReadAhead;
    std::string FailStatOnce;
    std::string VanishAfterListing;
    const char* Listing;
};

void PrintTo(const TUntypedCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class UntypedShare : public ShareTest, public ::testing::WithParamInterface<TUntypedCase> {};

TEST_P(UntypedShare, ListsAFolderAsOneWhenItOpensAsOne)
{
    source.Dir("big");
    source.File("big/plain");
    source.Dir("big/sub1");
    source.File("big/sub1/inner");
    TFuseBehaviour behaviour;
    behaviour.NoTypes = true;
    behaviour.FailStatOnce = GetParam().FailStatOnce;
    behaviour.VanishAfterListing = GetParam().VanishAfterListing;
    behaviour.MountOptions = "entry_timeout=0,attr_timeout=0,negative_timeout=0";
    FuseMount share(source.Path(), behaviour);

    const ScopedWalkSettings settings(GetParam().ReadAhead, false);
    std::string listing;
    for (const std::string& line : WalkOf(share.Path().string())) {
        listing += line + "\n";
    }
    EXPECT_EQ(listing, GetParam().Listing);
}

INSTANTIATE_TEST_SUITE_P(
    Shares, UntypedShare,
    ::testing::Values(
        TUntypedCase{"Answering", true, "", "",
                     "c:\\big\\\nc:\\big\\plain\nc:\\big\\sub1\\\nc:\\big\\sub1\\inner\n"},
        TUntypedCase{"StatLost", true, "sub1", "",
                     "c:\\big\\\nc:\\big\\plain\nc:\\big\\sub1\\\nc:\\big\\sub1\\inner\n"},
        TUntypedCase{"StatLostNoReadAhead", false, "sub1", "",
                     "c:\\big\\\nc:\\big\\plain\nc:\\big\\sub1\\\nc:\\big\\sub1\\inner\n"},
        TUntypedCase{"ServerGone", true, "", "big", "c:\\big\\\nc:\\big\\plain\nc:\\big\\sub1\n"},
        TUntypedCase{"ServerGoneNoReadAhead", false, "", "big",
                     "c:\\big\\\nc:\\big\\plain\nc:\\big\\sub1\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// What a walk in a child printed, and whether it ended in time.
struct TChildWalk {
    pid_t Pid = -1;
    std::string Out;
    bool Ended = false;
};

// Whether Pid has ended its main thread: reaped, or a zombie kept only by a
// thread the kernel holds in a request the share never answers.
bool MainThreadEnded(pid_t Pid)
{
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string all;
    std::getline(stat, all);
    const auto close = all.rfind(')');
    return close == std::string::npos || (close + 2 < all.size() && all[close + 2] == 'Z');
}

// The walk in a child process, which prints its lines and then ends the way
// the program does, through exit; given Deadline to do both.
TChildWalk WalkInAChild(const std::string& Root, std::chrono::seconds Deadline)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    TChildWalk walk;
    walk.Pid = ::fork();
    if (walk.Pid == 0) {
        readEnd.Reset();
        TSearchOptions options;
        options.HungTimeout = std::chrono::milliseconds(500);
        const TScopedSearchOptions shortTimeout(options);
        std::string out;
        for (const std::string& line : WalkOf(Root)) {
            out += line + "\n";
        }
        for (std::size_t at = 0; at < out.size();) {
            const ssize_t written = ::write(writeEnd.Get(), out.data() + at, out.size() - at);
            if (written <= 0) {
                std::_Exit(3);
            }
            at += static_cast<std::size_t>(written);
        }
        // The reader left behind is still in the share: the process ends
        // all the same, as the program does when its window closes.
        std::exit(0);
    }
    writeEnd.Reset();
    // The child's descriptors, the pipe's end among them, stay open while the
    // kernel holds its reader: the output ends where the child's main thread
    // does, not at an end of file.
    const auto deadline = std::chrono::steady_clock::now() + Deadline;
    char buffer[4096];
    while (!walk.Ended && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{readEnd.Get(), POLLIN, 0};
        if (::poll(&ready, 1, 20) > 0) {
            const ssize_t got = ::read(readEnd.Get(), buffer, sizeof buffer);
            if (got > 0) {
                walk.Out.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
        }
        walk.Ended = MainThreadEnded(walk.Pid);
    }
    for (pollfd ready{readEnd.Get(), POLLIN, 0}; ::poll(&ready, 1, 0) > 0;) {
        const ssize_t got = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        walk.Out.append(buffer, static_cast<std::size_t>(got));
    }
    return walk;
}

TEST_F(ShareTest, AFolderWhoseServerHangsIsListedEmptyAndTheWalkAndTheProcessEnd)
{
    // The kernel looks names up one at a time in a FUSE directory: what
    // follows the hung folder in its own parent would hang behind it, so the
    // walk is shown going on in another.
    source.Dir("a");
    source.File("a/x");
    source.Dir("a/stuck");
    source.Dir("a/stuck/inner");
    source.File("a/stuck/f");
    source.File("a/stuck/inner/g");
    source.Dir("z");
    source.File("z/y");
    FuseMount share(source.Path(), TFuseBehaviour::HangingAt("stuck"));

    const TChildWalk walk = WalkInAChild(share.Path().string(), std::chrono::seconds(60));
    EXPECT_TRUE(walk.Ended) << "the walk, or the process, did not end while the share hung";
    // The hung folder keeps its own line, as an unreadable one does, and the
    // walk goes on past it.
    EXPECT_EQ(walk.Out, "c:\\a\\\nc:\\a\\stuck\\\nc:\\a\\x\nc:\\z\\\nc:\\z\\y\n");
    EXPECT_EQ(::kill(share.ServerPid(), 0), 0) << "the share's server was to hang on, not end";
    // The reader the kernel holds gets its error once the server is gone;
    // only then can the child be reaped, with the status it ended with.
    if (!walk.Ended) {
        ::kill(walk.Pid, SIGKILL);
    }
    share.Unmount();
    int status = 0;
    ASSERT_EQ(::waitpid(walk.Pid, &status, 0), walk.Pid);
    if (walk.Ended) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

} // namespace
