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

// A directory is read in no promised order, so the names are sorted to let tests compare them with
// a fixed list. The iterator leaves out "." and "..", and throws when the directory cannot be
// read.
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

// GoogleTest finds this overload by the argument's namespace and prints the case's name in
// messages instead of the bytes of the struct.
void PrintTo(const TMirrorCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class FuseMirror : public ::testing::TestWithParam<TMirrorCase> {};

// Run once for each behaviour that must leave the contents alone: slowness, a hang elsewhere or a
// failing sync may not change what is listed, read or written.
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

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the source is read. In the FailingSync case the close fails, but the stream
    // reports it to nobody and the bytes must have reached the source all the same.
    std::ofstream(mount.Path() / "folder/new.txt", std::ios::binary) << "written through";
    EXPECT_EQ(testsupport::ReadWholeFile(std::filesystem::path(source.Path()) / "folder/new.txt"), "written through");
}

// HangingElsewhere names "stuck", which this test's tree does not contain, so nothing in it may
// block.
INSTANTIATE_TEST_SUITE_P(Behaviours, FuseMirror,
                         ::testing::Values(TMirrorCase{"Plain", {}},
                                           TMirrorCase{"Slow", TFuseBehaviour::SlowBy(std::chrono::milliseconds(20))},
                                           TMirrorCase{"SlowToList", TFuseBehaviour::SlowToListBy(std::chrono::milliseconds(20))},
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
    // Only this flag is atomic, because it is read while the waiter still runs. The two results
    // are plain ints, read after join; errno belongs to its thread, so the waiter has to copy it
    // itself.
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

    // The order matters: killing the server is what ends the blocked stat, so a join placed before
    // this would wait for ever.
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
        // readdir gives null both at the end and on an error, so leaving this loop shows that the
        // wait ended, not that the listing succeeded.
        while (::readdir(directory) != nullptr) {
        }
        returned = true;
    });
    // Gives the lister time to get into readdir. Without the pause the next check could pass
    // merely because the thread had not started yet.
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
    // What close returns: closing a file on a FUSE mount sends a flush, whose error close hands
    // on. It is -1 where flush fails too and 0 where fsync alone does.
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
    // Cleared so that the EIO seen below can only come from this fsync.
    errno = 0;
    EXPECT_EQ(::fsync(fd), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(::close(fd), GetParam().CloseResult);
    // Read from the source folder, not through the mount, to see what the server really stored.
    EXPECT_EQ(testsupport::ReadWholeFile(std::filesystem::path(source.Path()) / "file.txt"), "data");
}

INSTANTIATE_TEST_SUITE_P(Shares, FuseFailSync,
                         ::testing::Values(TSyncCase{"FsyncAndFlush", TFuseBehaviour::FailingSync(), -1},
                                           TSyncCase{"FsyncOnly", TFuseBehaviour::FailingFsyncOnly(), 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Writes up to the mark are made at once; one past it waits for the release
// (or its time), then is made, while the rest of the share answers.
TEST(FuseStalledWrites, HoldAWritePastTheMarkUntilReleasedOrForTheirTime)
{
    TRELVIK_SKIP_WITHOUT_FUSE();
    // Zero means held until released, while 200 ms lets the write go on by itself, so the two
    // rounds cover both ways out of the stall.
    for (const auto stallFor : {std::chrono::milliseconds(0), std::chrono::milliseconds(200)}) {
        SCOPED_TRACE(stallFor.count());
        testtree::TempTree source;
        source.File("other.txt", "answered");
        FuseMount mount(source.Path(), TFuseBehaviour::StallingWritesPast(65536, stallFor));
        const int fd = ::open((mount.Path() / "out.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(65536, 'b');
        // This write fills bytes 0 to 65535 and ends exactly at the mark, so it is not held. The
        // four bytes of "past" would end at 65540, beyond it, and are.
        EXPECT_EQ(::write(fd, block.data(), block.size()), 65536);

        std::atomic<bool> returned{false};
        std::thread writer([&] {
            EXPECT_EQ(::write(fd, "past", 4), 4);
            returned = true;
        });
        EXPECT_EQ(testsupport::ReadWholeFile(mount.Path() / "other.txt"), "answered");
        // Only the endless stall can be checked for not having returned; in the timed round the
        // 200 ms may already be over by now. There the join below shows that the write goes on
        // without a release.
        if (stallFor.count() == 0) {
            EXPECT_FALSE(returned);
            mount.ReleaseStalledWrites();
        }
        writer.join();
        EXPECT_EQ(::close(fd), 0);
        EXPECT_EQ(testsupport::ReadWholeFile(std::filesystem::path(source.Path()) / "out.bin"), block + "past");
    }
}

unsigned char TypeOf(const std::filesystem::path& Directory, const std::string& Name)
{
    DIR* listing = ::opendir(Directory.c_str());
    // Stands for "no such entry" or a directory that did not open. It must differ from DT_UNKNOWN,
    // which is 0, or a missing entry would pass for one listed without a type.
    unsigned char type = 0xff;
    while (const dirent* entry = listing != nullptr ? ::readdir(listing) : nullptr) {
        if (Name == entry->d_name) {
            type = entry->d_type;
        }
    }
    if (listing != nullptr) {
        ::closedir(listing);
    }
    return type;
}

TEST(FuseEntryTypes, AreGivenUnlessAskedNotTo)
{
    TRELVIK_SKIP_WITHOUT_FUSE();
    testtree::TempTree source;
    source.Dir("folder");
    {
        // The inner scope takes this mount down before the same source is mounted again with other
        // behaviour.
        FuseMount mount(source.Path());
        EXPECT_EQ(TypeOf(mount.Path(), "folder"), DT_DIR);
    }
    TFuseBehaviour noTypes;
    noTypes.NoTypes = true;
    FuseMount mount(source.Path(), noTypes);
    EXPECT_EQ(TypeOf(mount.Path(), "folder"), DT_UNKNOWN);
    // The type is missing from the listing only; asking for the entry's attributes still tells
    // that it is a folder.
    EXPECT_TRUE(std::filesystem::is_directory(mount.Path() / "folder"));
}

TEST(FuseFlakyStat, FailsTheFirstStatOfTheNameOnly)
{
    TRELVIK_SKIP_WITHOUT_FUSE();
    testtree::TempTree source;
    source.Dir("folder");
    TFuseBehaviour flaky;
    flaky.FailStatOnce = "folder";
    // Zero timeouts keep the kernel from answering out of its cache, so each stat below reaches
    // the server: the first gets the error, the second the real attributes.
    flaky.MountOptions = "entry_timeout=0,attr_timeout=0,negative_timeout=0";
    FuseMount mount(source.Path(), flaky);
    struct stat info {};
    errno = 0;
    EXPECT_EQ(::stat((mount.Path() / "folder").c_str(), &info), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(::stat((mount.Path() / "folder").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// Listing the folder still answers; the first look inside it finds the
// server gone, and so does everything after.
TEST(FuseVanishing, EndsAtTheFirstRequestInsideTheListedFolder)
{
    TRELVIK_SKIP_WITHOUT_FUSE();
    testtree::TempTree source;
    source.Dir("big");
    source.Dir("big/sub1");
    TFuseBehaviour vanishing;
    vanishing.VanishAfterListing = "big";
    vanishing.MountOptions = "entry_timeout=0,attr_timeout=0,negative_timeout=0";
    FuseMount mount(source.Path(), vanishing);
    // Names takes only the entries' names and stats none of them, so the first look inside the
    // folder is left to the stat below.
    EXPECT_EQ(Names(mount.Path() / "big"), std::vector<std::string>{"sub1"});
    struct stat info {};
    errno = 0;
    EXPECT_EQ(::stat((mount.Path() / "big/sub1").c_str(), &info), -1);
    // Which error comes depends on the moment: a request already under way when the connection
    // breaks is aborted, while one made after that finds no connection.
    EXPECT_TRUE(errno == ENOTCONN || errno == ECONNABORTED) << std::strerror(errno);
    errno = 0;
    // The mount outlasts its server, so its root answers with an error instead of showing the
    // empty folder underneath, until the destructor takes the mount away.
    EXPECT_EQ(::stat(mount.Path().c_str(), &info), -1);
    EXPECT_EQ(errno, ENOTCONN);
}

} // namespace
