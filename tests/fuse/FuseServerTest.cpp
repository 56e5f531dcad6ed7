// The test file system itself: it mirrors its folder both ways, and each
// misbehaviour it is asked for happens where asked and nowhere else.

#include "FuseMount.h"
#include "TempTree.h"
#include "WholeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using fusetest::FuseMount;
using fusetest::TFuseBehaviour;

std::vector<std::string> Names(const std::filesystem::path& Directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct TMirrorCase {
    const char* Name;
    TFuseBehaviour Behaviour;
};

void PrintTo(const TMirrorCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class FuseMirror : public ::testing::TestWithParam<TMirrorCase> {};

TEST_P(FuseMirror, ShowsTheSourceAndWritesThrough)
{
    TRELVIK_SKIP_WITHOUT_FUSE();
    testtree::TempTree source;
    source.Dir("folder");
    source.File("folder/inner.txt", "inner text");
    source.File("top.txt", "top");
    source.Link("link", "folder");

    FuseMount mount(source.Path(), GetParam().Behaviour);
    EXPECT_EQ(Names(mount.Path()), (std::vector<std::string>{"folder", "link", "top.txt"}));
    EXPECT_EQ(Names(mount.Path() / "folder"), std::vector<std::string>{"inner.txt"});
    EXPECT_EQ(testsupport::ReadWholeFile(mount.Path() / "folder/inner.txt"), "inner text");
    EXPECT_TRUE(std::filesystem::is_symlink(mount.Path() / "link"));

    std::ofstream(mount.Path() / "folder/new.txt", std::ios::binary) << "written through";
    EXPECT_EQ(testsupport::ReadWholeFile(std::filesystem::path(source.Path()) / "folder/new.txt"), "written through");
}

INSTANTIATE_TEST_SUITE_P(Behaviours, FuseMirror,
                         ::testing::Values(TMirrorCase{"Plain", {}},
                                           TMirrorCase{"Slow", TFuseBehaviour::SlowBy(std::chrono::milliseconds(20))},
                                           TMirrorCase{"HangingElsewhere", TFuseBehaviour::HangingAt("stuck")},
                                           TMirrorCase{"FailingSync", TFuseBehaviour::FailingSync()}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A stat below the hung name waits until the server goes, then fails; other
// folders answer meanwhile. (The hung name's own parent may wait too: the
// kernel can hold a directory while one lookup in it is out.)
TEST(FuseHang, BlocksBelowTheNameUntilTheServerIsKilled)
{
    TRELVIK_SKIP_WITHOUT_FUSE();
    testtree::TempTree source;
    source.Dir("held");
    source.Dir("held/stuck");
    source.File("held/stuck/deep.txt");
    source.Dir("free");
    source.File("free/file.txt", "answered");

    FuseMount mount(source.Path(), TFuseBehaviour::HangingAt("stuck"));
    std::atomic<bool> returned{false};
    int statResult = 0;
    int statError = 0;
    std::thread waiter([&] {
        struct stat info {};
        statResult = ::stat((mount.Path() / "held/stuck/deep.txt").c_str(), &info);
        statError = errno;
        returned = true;
    });
    // The free side answers while the stuck side is being waited on.
    EXPECT_EQ(Names(mount.Path()), (std::vector<std::string>{"free", "held"}));
    EXPECT_EQ(testsupport::ReadWholeFile(mount.Path() / "free/file.txt"), "answered");
    EXPECT_FALSE(returned);

    mount.Unmount();
    waiter.join();
    EXPECT_EQ(statResult, -1);
    EXPECT_NE(statError, 0);
}

// A folder that hangs inside: its parent is listed, its own attributes answer
// and it opens, while reading its entries waits until the server goes.
TEST(FuseHang, InsideAFolderTheListingBlocksNotTheFolder)
{
    TRELVIK_SKIP_WITHOUT_FUSE();
    testtree::TempTree source;
    source.Dir("held");
    source.Dir("held/stuck");
    source.File("held/stuck/deep.txt");
    source.File("held/beside.txt");

    FuseMount mount(source.Path(), TFuseBehaviour::HangingInside("stuck"));
    EXPECT_EQ(Names(mount.Path() / "held"), (std::vector<std::string>{"beside.txt", "stuck"}));
    struct stat info {};
    ASSERT_EQ(::stat((mount.Path() / "held/stuck").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    DIR* directory = ::opendir((mount.Path() / "held/stuck").c_str());
    ASSERT_NE(directory, nullptr) << std::strerror(errno);
    std::atomic<bool> returned{false};
    std::thread lister([&] {
        while (::readdir(directory) != nullptr) {
        }
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned) << "the stuck folder's listing came";
    mount.Unmount();
    lister.join();
    EXPECT_TRUE(returned);
    ::closedir(directory);
}

struct TSyncCase {
    const char* Name;
    TFuseBehaviour Behaviour;
    int CloseResult;
};

void PrintTo(const TSyncCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class FuseFailSync : public ::testing::TestWithParam<TSyncCase> {};

// The data is written; only the sync, and the close where asked, say it failed.
TEST_P(FuseFailSync, FsyncAnswersEio)
{
    TRELVIK_SKIP_WITHOUT_FUSE();
    testtree::TempTree source;
    FuseMount mount(source.Path(), GetParam().Behaviour);

    const int fd = ::open((mount.Path() / "file.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, "data", 4), 4);
    errno = 0;
    EXPECT_EQ(::fsync(fd), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(::close(fd), GetParam().CloseResult);
    EXPECT_EQ(testsupport::ReadWholeFile(std::filesystem::path(source.Path()) / "file.txt"), "data");
}

INSTANTIATE_TEST_SUITE_P(Shares, FuseFailSync,
                         ::testing::Values(TSyncCase{"FsyncAndFlush", TFuseBehaviour::FailingSync(), -1},
                                           TSyncCase{"FsyncOnly", TFuseBehaviour::FailingFsyncOnly(), 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
