// Walks on a real FUSE file system that numbers a directory anew once the
// kernel has forgotten it (exfat through exfat-fuse), under a real descriptor
// limit that makes the walk give back the descriptors of its shallow levels,
// while the kernel's dentry and inode caches are dropped before every entry.

#include "LineList.h"
#include "ListDirectory.h"
#include "MessagePump.h"
#include "SearchOptions.h"
#include "DescriptorLimit.h"
#include "TempTree.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testtree::ReadAll;
using testtree::ScopedDriveC;
using testtree::TempTree;
using Lines = std::vector<std::string>;

// Runs a command; its exit status, and its standard output when Output is
// given.
int RunCommand(const std::vector<std::string>& Argv, std::string* Output = nullptr)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(writeEnd.Get(), STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : Argv) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    writeEnd.Reset();
    const std::string output = ReadAll(readEnd.Get());
    if (Output != nullptr) {
        *Output = output;
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Why this machine cannot mount a FUSE file system on a loop device, or
// nothing when it can.
std::optional<std::string> WhyNoFuseOnLoop()
{
    if (::geteuid() != 0) {
        return "not root: attaching a loop device and mounting need root";
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        return "no usable /dev/fuse here";
    }
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
        return "no loop devices here (/dev/loop-control)";
    }
    return std::nullopt;
}

// A fresh exfat image in Work attached to a loop device and mounted through
// exfat-fuse on the directory MountPoint of Work, all undone again by the
// destructor, whatever step failed.
class ExfatFuseVolume {
public:
    ExfatFuseVolume(const TempTree& Work, const std::string& MountPoint)
        : image_(Work.Path() + "/exfat.img"), mountPoint_(Work.Path() + "/" + MountPoint)
    {
        const UniqueFd image(::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (image.Get() < 0 || ::ftruncate(image.Get(), kImageBytes) != 0) {
            error_ = "cannot make the image " + image_;
            return;
        }
        if (RunCommand({"mkfs.exfat", image_}) != 0) {
            error_ = "mkfs.exfat failed (is exfatprogs installed?)";
            return;
        }
        std::string device;
        if (RunCommand({"losetup", "--find", "--show", image_}, &device) != 0 || device.empty()) {
            error_ = "losetup could not attach the image";
            return;
        }
        device.erase(device.find_last_not_of('\n') + 1);
        loopDevice_ = device;
        if (RunCommand({"mount.exfat-fuse", "-o", "noatime", loopDevice_, mountPoint_}) != 0) {
            error_ = "mount.exfat-fuse failed (is exfat-fuse installed?)";
            return;
        }
        mounted_ = true;
    }

    ~ExfatFuseVolume()
    {
        if (mounted_) {
            Unmount();
        }
        if (!loopDevice_.empty()) {
            // On a device the exiting file system still holds this detaches it
            // as soon as that lets go.
            RunCommand({"losetup", "--detach", loopDevice_});
        }
    }

    ExfatFuseVolume(const ExfatFuseVolume&) = delete;
    ExfatFuseVolume& operator=(const ExfatFuseVolume&) = delete;

    const std::string& Error() const { return error_; }
    const std::string& MountPoint() const { return mountPoint_; }

private:
    static constexpr off_t kImageBytes = 64 << 20;

    void Unmount() const
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (::umount2(mountPoint_.c_str(), 0) == 0 || errno != EBUSY) {
                return;
            }
            ::usleep(100 * 1000);
        }
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }

    std::string image_;
    std::string mountPoint_;
    std::string loopDevice_;
    std::string error_;
    bool mounted_ = false;
};

// A directory tree Depth levels deep below At, with Subdirectories directories
// and Files files in each directory (the deepest ones hold only files). The
// lines a walk of it must give, in the walk's order, are appended to Expected.
void MakeTree(int At, const std::string& Line, int Depth, int Subdirectories, int Files,
              Lines& Expected)
{
    // "d..." sorts before "f...", so every directory comes before the files.
    if (Depth > 0) {
        for (int d = 0; d < Subdirectories; ++d) {
            const std::string name = "d" + std::to_string(d);
            testtree::Check(::mkdirat(At, name.c_str(), 0755) == 0, "mkdir " + Line + name);
            const UniqueFd sub(::openat(At, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            testtree::Check(sub.Get() >= 0, "open " + Line + name);
            Expected.push_back(Line + name + "\\");
            MakeTree(sub.Get(), Line + name + "\\", Depth - 1, Subdirectories, Files, Expected);
        }
    }
    for (int f = 0; f < Files; ++f) {
        const std::string name = "f" + std::to_string(f);
        const UniqueFd file(
            ::openat(At, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        testtree::Check(file.Get() >= 0, "create " + Line + name);
        Expected.push_back(Line + name);
    }
}

// The inode number of the directory Path.
ino_t InodeOf(const std::string& Path)
{
    struct stat status {};
    return ::stat(Path.c_str(), &status) == 0 ? status.st_ino : 0;
}

bool DropKernelCaches(int ControlFd)
{
    return ::pwrite(ControlFd, "2", 1, 0) == 1;
}

// Walks drive C: in a child process whose descriptor limit is really Limit,
// with the kernel's dentries and inodes dropped before every entry, so that
// every directory the walk no longer holds open is forgotten at once. Its
// lines come back through a pipe; nothing when the child failed.
std::optional<Lines> WalkUnderLimitForgettingDirectories(rlim_t Limit, bool ReadAhead)
{
    UniqueFd dropCaches(::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC));
    if (dropCaches.Get() < 0) {
        ADD_FAILURE() << "no drop_caches: errno " << errno;
        return std::nullopt;
    }
    const std::optional<std::string> in =
        testtree::RunUnderDescriptorLimit(Limit, [&]() -> std::optional<std::string> {
            TSearchOptions options;
            options.ReadAhead = ReadAhead;
            const TScopedSearchOptions scoped(options);
            bool dropped = true;
            TScopedMessagePump pump(
                [&] { dropped = DropKernelCaches(dropCaches.Get()) && dropped; });
            TStringList list;
            ListDirectory("c:", "", list);
            if (!dropped) {
                return std::nullopt;
            }
            std::string out;
            for (const std::string& line : list.Lines()) {
                out += line;
                out += '\n';
            }
            return out;
        });
    if (!in) {
        return std::nullopt;
    }
    Lines lines;
    for (std::size_t start = 0; start < in->size();) {
        const std::size_t end = in->find('\n', start);
        lines.push_back(in->substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class UnstableInodeNumbersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto why = WhyNoFuseOnLoop()) {
            GTEST_SKIP() << "no FUSE mount can be made: " << *why;
        }
        // Mounted two levels below a directory of the machine's own file
        // system, as a stick is below "/".
        work_.Dir("outer");
        work_.Dir("outer/e");
        work_.Dir("outer/e/mnt");
        volume_.emplace(work_, "outer/e/mnt");
        ASSERT_EQ(volume_->Error(), "");
    }

    TempTree work_;
    std::optional<ExfatFuseVolume> volume_;
};

TEST_F(UnstableInodeNumbersTest, NoDirectoryIsDroppedWhenTheFileSystemNumbersItAnew)
{
    // Deeper than the budget that a limit of 20 leaves the walk, so that it
    // gives back its shallow levels and needs them again on the way back up.
    const std::string root = volume_->MountPoint() + "/tree";
    testtree::Check(::mkdir(root.c_str(), 0755) == 0, "mkdir " + root);
    Lines inTree;
    {
        const UniqueFd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        testtree::Check(at.Get() >= 0, "open " + root);
        MakeTree(at.Get(), "", 8, 2, 2, inTree);
    }
    // Drive C: on the FUSE file system itself, and on the machine's own
    // with the FUSE one mounted below.
    const struct {
        std::string Root;
        Lines Above;
        std::string Prefix;
    } drives[] = {
        {root, {}, "c:\\"},
        {work_.Path() + "/outer",
         {"c:\\e\\", "c:\\e\\mnt\\", "c:\\e\\mnt\\tree\\"},
         "c:\\e\\mnt\\tree\\"},
    };

    // What the walk has to cope with: a directory nobody holds open gets
    // another number once the kernel forgets it. The file system hears that
    // it was forgotten a little later, so a lookup can come first; a few
    // tries tell.
    const std::string probe = root + "/d0/d1";
    bool renumbered = false;
    {
        const UniqueFd dropCaches(::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC));
        ASSERT_GE(dropCaches.Get(), 0);
        for (int attempt = 0; attempt < 10 && !renumbered; ++attempt) {
            const ino_t before = InodeOf(probe);
            EXPECT_TRUE(DropKernelCaches(dropCaches.Get()));
            renumbered = InodeOf(probe) != before;
        }
    }
    ASSERT_TRUE(renumbered) << "exfat-fuse kept the inode number of " << probe;

    for (const auto& drive : drives) {
        ScopedDriveC driveC(drive.Root);
        Lines expected = drive.Above;
        for (const std::string& line : inTree) {
            expected.push_back(drive.Prefix + line);
        }
        // The complete listing, as a walk that holds every level gives it.
        // This also fills the undefined-behaviour checker's cache of dynamic
        // types before the children inherit it: on a miss the checker needs a
        // pipe, and under the limits below it may find no descriptor free.
        for (const bool readAhead : {false, true}) {
            TSearchOptions options;
            options.ReadAhead = readAhead;
            const TScopedSearchOptions scoped(options);
            TStringList list;
            ListDirectory("c:", "", list);
            EXPECT_EQ(list.Lines(), expected)
                << drive.Root << " unlimited, read-ahead " << readAhead;
        }

        // 12 leaves read-ahead too few descriptors: the walk meets EMFILE and
        // gives back more than its budget asks.
        const struct {
            rlim_t Limit;
            bool ReadAhead;
        } cases[] = {{20, false}, {20, true}, {12, false}, {12, true}};
        for (const auto& c : cases) {
            const std::optional<Lines> walked =
                WalkUnderLimitForgettingDirectories(c.Limit, c.ReadAhead);
            ASSERT_TRUE(walked.has_value());
            const auto firstDifference =
                std::mismatch(walked->begin(), walked->end(), expected.begin(), expected.end());
            EXPECT_TRUE(*walked == expected)
                << drive.Root << ", ulimit -n " << c.Limit << ", read-ahead " << c.ReadAhead << ": "
                << walked->size() << " of " << expected.size() << " lines, the first missing "
                << (firstDifference.second != expected.end() ? *firstDifference.second : "none");
        }
    }
}

} // namespace
