// A FUSE file system for the tests: it mirrors a real folder, read and write,
// and misbehaves on request the way network shares do in the field.
//
//   trelvik_test_fuse [options] SOURCE MOUNTPOINT
//     --delay-ms=N   every operation waits N ms before it answers (a slow share)
//     --hang=NAME    every operation on a path with a component named NAME
//                    blocks for ever (a stalled server); other paths answer
//     --hang-inside=NAME a folder named NAME answers for itself (its lookup,
//                    attributes and opening) but reading its entries and every
//                    operation below it block for ever: a stalled folder whose
//                    parent can be listed by a system that asks for the
//                    attributes of every entry it lists, and that can be
//                    opened by a system whose opens one process makes for all
//                    (Wine does both)
//     --delay-listing-ms=N
//                    reading a directory's entries waits N ms before it
//                    answers, every other operation answers at once: a share
//                    slow to list (under Wine, which opens files in its one
//                    server process for every thread, a slow open stalls every
//                    thread; a listing is read by the thread that asks)
//     --fail-sync    fsync and flush of files answer EIO (a share that reports
//                    a failed write only when the file is synced or closed)
//     --fail-fsync   fsync alone answers EIO; close succeeds (a share whose
//                    failure shows only in the release the kernel drops)
//     --stall-writes-past=BYTES
//                    a write that reaches past BYTES of its file blocks (a
//                    server that stops answering mid-write) until the server
//                    gets SIGUSR1, or for --stall-ms when that is given; then
//                    it is made
//     --stall-ms=N   how long a stalled write blocks
//     --no-types     listings give no entry types (DT_UNKNOWN), as many
//                    network file systems do
//     --fail-stat-once=NAME
//                    the first stat of an entry named NAME answers EIO (a
//                    request lost on a flaky network); later ones answer
//     --vanish-after-listing=NAME
//                    once a directory named NAME has been listed, the server
//                    ends at the next request for an entry inside it, before
//                    answering (a server that dies mid-scan: the mount then
//                    answers ENOTCONN)
//     --callers=FILE every operation appends the thread id of its caller and
//                    the path to FILE, one line each ("1234 /a/b")
//     -o OPTIONS     passed on to libfuse
//
// It runs in the foreground, multithreaded, until it is unmounted or killed.
// Killing it aborts the connection, so whatever waits in the mount gets an
// error instead of waiting on.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct TBehaviour {
    int SourceFd = -1;
    std::chrono::milliseconds Delay{0};
    std::string HangName;
    std::string HangInsideName;
    std::chrono::milliseconds ListingDelay{0};
    bool FailSync = false;
    bool FailFsync = false;
    int CallersFd = -1;
    long long StallWritesPast = -1;
    std::chrono::milliseconds StallFor{0};
    bool NoTypes = false;
    std::string FailStatOnceName;
    std::string VanishName;
};

TBehaviour behaviour;
// Set by SIGUSR1: stalled writes go on.
std::atomic<bool> gReleased{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::atomic<bool> gStatFailed{false};
std::atomic<bool> gVanishListed{false};

void Release(int /*Signal*/)
{
    gReleased = true;
}

bool HasComponent(std::string_view Path, std::string_view Name)
{
    while (!Path.empty()) {
        const auto slash = Path.find('/');
        if (Path.substr(0, slash) == Name) {
            return true;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        Path.remove_prefix(slash + 1);
    }
    return false;
}

std::string_view LastComponent(std::string_view Path)
{
    const auto slash = Path.rfind('/');
    return slash == std::string_view::npos ? Path : Path.substr(slash + 1);
}

// Whether Path lies inside a directory named Name (not the directory itself).
bool Inside(std::string_view Path, std::string_view Name)
{
    const auto slash = Path.rfind('/');
    return slash != std::string_view::npos && HasComponent(Path.substr(0, slash), Name);
}

[[noreturn]] void HangForEver()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// Every operation passes here first: who asked, the share's latency, then
// its stall.
void ArriveInside(const char* Path, bool ReadsEntries);

void Arrive(const char* Path)
{
    if (behaviour.CallersFd >= 0) {
        const fuse_context* context = fuse_get_context();
        const std::string line = std::to_string(context != nullptr ? context->pid : 0) + " " +
                                 (Path != nullptr ? Path : "") + "\n";
        // One write of a file opened to append: lines of threads do not mix.
        [[maybe_unused]] const ssize_t written =
            ::write(behaviour.CallersFd, line.data(), line.size());
    }
    if (behaviour.Delay.count() > 0) {
        std::this_thread::sleep_for(behaviour.Delay);
    }
    if (Path != nullptr && !behaviour.HangName.empty() && HasComponent(Path, behaviour.HangName)) {
        HangForEver();
    }
    if (Path != nullptr && gVanishListed && Inside(Path, behaviour.VanishName)) {
        std::_Exit(0);
    }
    ArriveInside(Path, false);
}

// The operation that reads a directory's entries.
void ArriveToRead(const char* Path)
{
    Arrive(Path);
    ArriveInside(Path, true);
}

// A path strictly below a component named Name.
bool IsBelow(std::string_view Path, std::string_view Name)
{
    const auto last = Path.find_last_of('/');
    return last != std::string_view::npos && HasComponent(Path.substr(0, last), Name);
}

void ArriveInside(const char* Path, bool ReadsEntries)
{
    if (Path == nullptr || behaviour.HangInsideName.empty()) {
        return;
    }
    if (IsBelow(Path, behaviour.HangInsideName) ||
        (ReadsEntries && HasComponent(Path, behaviour.HangInsideName))) {
        HangForEver();
    }
}

void StallWrite(off_t End)
{
    if (behaviour.StallWritesPast < 0 || End <= behaviour.StallWritesPast) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + behaviour.StallFor;
    while (!gReleased &&
           (behaviour.StallFor.count() == 0 || std::chrono::steady_clock::now() < until)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Paths reach us absolute within the mount; the source folder is reached by
// its descriptor, so the mirror holds whatever the source is renamed to.
const char* Relative(const char* Path)
{
    while (*Path == '/') {
        ++Path;
    }
    return *Path == '\0' ? "." : Path;
}

int Result(int ReturnValue)
{
    return ReturnValue < 0 ? -errno : 0;
}

int GetAttr(const char* Path, struct stat* Stat, fuse_file_info* Info)
{
    Arrive(Path);
    if (!behaviour.FailStatOnceName.empty() && LastComponent(Path) == behaviour.FailStatOnceName &&
        !gStatFailed.exchange(true)) {
        return -EIO;
    }
    if (Info != nullptr) {
        return Result(::fstat(static_cast<int>(Info->fh), Stat));
    }
    return Result(::fstatat(behaviour.SourceFd, Relative(Path), Stat, AT_SYMLINK_NOFOLLOW));
}

int Access(const char* Path, int Mode)
{
    Arrive(Path);
    return Result(::faccessat(behaviour.SourceFd, Relative(Path), Mode, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* Path, char* Buffer, size_t Size)
{
    Arrive(Path);
    const ssize_t length = ::readlinkat(behaviour.SourceFd, Relative(Path), Buffer, Size - 1);
    if (length < 0) {
        return -errno;
    }
    Buffer[length] = '\0';
    return 0;
}

int MakeDirectory(const char* Path, mode_t Mode)
{
    Arrive(Path);
    return Result(::mkdirat(behaviour.SourceFd, Relative(Path), Mode));
}

int MakeNode(const char* Path, mode_t Mode, dev_t Device)
{
    Arrive(Path);
    return Result(::mknodat(behaviour.SourceFd, Relative(Path), Mode, Device));
}

int Unlink(const char* Path)
{
    Arrive(Path);
    return Result(::unlinkat(behaviour.SourceFd, Relative(Path), 0));
}

int RemoveDirectory(const char* Path)
{
    Arrive(Path);
    return Result(::unlinkat(behaviour.SourceFd, Relative(Path), AT_REMOVEDIR));
}

int SymbolicLink(const char* Target, const char* Path)
{
    Arrive(Path);
    return Result(::symlinkat(Target, behaviour.SourceFd, Relative(Path)));
}

int HardLink(const char* From, const char* To)
{
    Arrive(From);
    Arrive(To);
    return Result(::linkat(behaviour.SourceFd, Relative(From), behaviour.SourceFd, Relative(To), 0));
}

int Rename(const char* From, const char* To, unsigned int Flags)
{
    Arrive(From);
    Arrive(To);
    return Result(::renameat2(behaviour.SourceFd, Relative(From), behaviour.SourceFd, Relative(To), Flags));
}

int ChangeMode(const char* Path, mode_t Mode, fuse_file_info* Info)
{
    Arrive(Path);
    if (Info != nullptr) {
        return Result(::fchmod(static_cast<int>(Info->fh), Mode));
    }
    return Result(::fchmodat(behaviour.SourceFd, Relative(Path), Mode, 0));
}

int ChangeOwner(const char* Path, uid_t User, gid_t Group, fuse_file_info* Info)
{
    Arrive(Path);
    if (Info != nullptr) {
        return Result(::fchown(static_cast<int>(Info->fh), User, Group));
    }
    return Result(::fchownat(behaviour.SourceFd, Relative(Path), User, Group, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* Path, off_t Size, fuse_file_info* Info)
{
    Arrive(Path);
    if (Info != nullptr) {
        return Result(::ftruncate(static_cast<int>(Info->fh), Size));
    }
    const int fd = ::openat(behaviour.SourceFd, Relative(Path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    const int result = Result(::ftruncate(fd, Size));
    ::close(fd);
    return result;
}

int SetTimes(const char* Path, const timespec Times[2], fuse_file_info* Info)
{
    Arrive(Path);
    if (Info != nullptr) {
        return Result(::futimens(static_cast<int>(Info->fh), Times));
    }
    return Result(::utimensat(behaviour.SourceFd, Relative(Path), Times, AT_SYMLINK_NOFOLLOW));
}

int Open(const char* Path, fuse_file_info* Info)
{
    Arrive(Path);
    const int fd = ::openat(behaviour.SourceFd, Relative(Path), Info->flags | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    Info->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Create(const char* Path, mode_t Mode, fuse_file_info* Info)
{
    Arrive(Path);
    const int fd = ::openat(behaviour.SourceFd, Relative(Path), Info->flags | O_CREAT | O_CLOEXEC, Mode);
    if (fd < 0) {
        return -errno;
    }
    Info->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Read(const char* Path, char* Buffer, size_t Size, off_t Offset, fuse_file_info* Info)
{
    Arrive(Path);
    const ssize_t got = ::pread(static_cast<int>(Info->fh), Buffer, Size, Offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int Write(const char* Path, const char* Buffer, size_t Size, off_t Offset, fuse_file_info* Info)
{
    Arrive(Path);
    StallWrite(Offset + static_cast<off_t>(Size));
    const ssize_t put = ::pwrite(static_cast<int>(Info->fh), Buffer, Size, Offset);
    return put < 0 ? -errno : static_cast<int>(put);
}

int StatFs(const char* Path, struct statvfs* Stat)
{
    Arrive(Path);
    return Result(::fstatvfs(behaviour.SourceFd, Stat));
}

// Called at every close() of a descriptor of the file: its answer is what
// close() returns.
int Flush(const char* Path, fuse_file_info* Info)
{
    Arrive(Path);
    if (behaviour.FailSync) {
        return -EIO;
    }
    const int copy = ::dup(static_cast<int>(Info->fh));
    return copy < 0 ? -errno : Result(::close(copy));
}

int Release(const char* Path, fuse_file_info* Info)
{
    Arrive(Path);
    ::close(static_cast<int>(Info->fh));
    return 0;
}

int FSync(const char* Path, int DataOnly, fuse_file_info* Info)
{
    Arrive(Path);
    if (behaviour.FailSync || behaviour.FailFsync) {
        return -EIO;
    }
    const int fd = static_cast<int>(Info->fh);
    return Result(DataOnly != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

int OpenDirectory(const char* Path, fuse_file_info* Info)
{
    Arrive(Path);
    const int fd = ::openat(behaviour.SourceFd, Relative(Path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    Info->fh = reinterpret_cast<uint64_t>(directory);
    return 0;
}

// A directory's entries are read: a share slow to list.
void ArriveAtListing()
{
    if (behaviour.ListingDelay.count() > 0) {
        std::this_thread::sleep_for(behaviour.ListingDelay);
    }
}

int ReadDirectory(const char* Path, void* Buffer, fuse_fill_dir_t Fill, off_t Offset, fuse_file_info* Info,
                  fuse_readdir_flags /*Flags*/)
{
    ArriveToRead(Path);
    ArriveAtListing();
    DIR* directory = reinterpret_cast<DIR*>(Info->fh);
    ::seekdir(directory, Offset);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0) {
                return -errno;
            }
            break;
        }
        struct stat partial {};
        partial.st_ino = entry->d_ino;
        partial.st_mode = behaviour.NoTypes ? 0 : static_cast<mode_t>(entry->d_type) << 12;
        if (Fill(Buffer, entry->d_name, &partial, ::telldir(directory), static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    if (!behaviour.VanishName.empty() && LastComponent(Path) == behaviour.VanishName) {
        gVanishListed = true;
    }
    return 0;
}

int ReleaseDirectory(const char* Path, fuse_file_info* Info)
{
    Arrive(Path);
    ::closedir(reinterpret_cast<DIR*>(Info->fh));
    return 0;
}

void* Init(fuse_conn_info* Connection, fuse_config* Config)
{
    // Asked for, though this kernel and libfuse may still serialise lookups
    // and reads in one directory: then a hung name stalls its parent's
    // listing too, as it would on a real share; other folders answer.
    if ((Connection->capable & FUSE_CAP_PARALLEL_DIROPS) != 0) {
        Connection->want |= FUSE_CAP_PARALLEL_DIROPS;
    }
    // Offsets come from telldir, so readdir must be asked for them.
    Config->readdir_ino = 0;
    Config->nullpath_ok = 0;
    return nullptr;
}

fuse_operations Operations()
{
    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.readlink = ReadLink;
    operations.mknod = MakeNode;
    operations.mkdir = MakeDirectory;
    operations.unlink = Unlink;
    operations.rmdir = RemoveDirectory;
    operations.symlink = SymbolicLink;
    operations.rename = Rename;
    operations.link = HardLink;
    operations.chmod = ChangeMode;
    operations.chown = ChangeOwner;
    operations.truncate = Truncate;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.statfs = StatFs;
    operations.flush = Flush;
    operations.release = Release;
    operations.fsync = FSync;
    operations.opendir = OpenDirectory;
    operations.readdir = ReadDirectory;
    operations.releasedir = ReleaseDirectory;
    operations.init = Init;
    operations.access = Access;
    operations.create = Create;
    operations.utimens = SetTimes;
    return operations;
}

[[noreturn]] void Usage(const char* Program, const std::string& Problem)
{
    std::fprintf(stderr,
                 "%s: %s\nusage: %s [--delay-ms=N] [--hang=NAME] [--hang-inside=NAME] [--delay-listing-ms=N] [--fail-sync] [--fail-fsync] "
                 "[--stall-writes-past=BYTES [--stall-ms=N]] [--no-types] [--fail-stat-once=NAME] "
                 "[--vanish-after-listing=NAME] [--callers=FILE] [-o OPTIONS] SOURCE MOUNTPOINT\n",
                 Program, Problem.c_str(), Program);
    std::exit(2);
}

bool TakeValue(std::string_view Argument, std::string_view Prefix, std::string_view& Value)
{
    if (!Argument.starts_with(Prefix)) {
        return false;
    }
    Value = Argument.substr(Prefix.size());
    return true;
}

long long Count(const char* Program, std::string_view Value, const char* Option)
{
    long long number = -1;
    const auto [end, error] = std::from_chars(Value.data(), Value.data() + Value.size(), number);
    if (error != std::errc{} || end != Value.data() + Value.size() || number < 0) {
        Usage(Program, std::string("bad ") + Option);
    }
    return number;
}

std::string OneName(const char* Program, std::string_view Value, const char* Option)
{
    if (Value.empty() || Value.find('/') != std::string_view::npos) {
        Usage(Program, std::string(Option) + " takes one name");
    }
    return std::string(Value);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::vector<std::string> fuseOptions;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        std::string_view value;
        if (TakeValue(argument, "--delay-ms=", value)) {
            long long milliseconds = -1;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
            if (error != std::errc{} || end != value.data() + value.size() || milliseconds < 0) {
                Usage(argv[0], "bad --delay-ms");
            }
            behaviour.Delay = std::chrono::milliseconds(milliseconds);
        } else if (TakeValue(argument, "--callers=", value)) {
            behaviour.CallersFd = ::open(std::string(value).c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (behaviour.CallersFd < 0) {
                Usage(argv[0], "cannot open the --callers file");
            }
        } else if (TakeValue(argument, "--hang=", value)) {
            if (value.empty() || value.find('/') != std::string_view::npos) {
                Usage(argv[0], "--hang takes one name");
            }
            behaviour.HangName = value;
        } else if (TakeValue(argument, "--hang-inside=", value)) {
            if (value.empty() || value.find('/') != std::string_view::npos) {
                Usage(argv[0], "--hang-inside takes one name");
            }
            behaviour.HangInsideName = value;
        } else if (TakeValue(argument, "--delay-listing-ms=", value)) {
            behaviour.ListingDelay = std::chrono::milliseconds(Count(argv[0], value, "--delay-listing-ms"));
        } else if (TakeValue(argument, "--stall-writes-past=", value)) {
            behaviour.StallWritesPast = Count(argv[0], value, "--stall-writes-past");
        } else if (TakeValue(argument, "--stall-ms=", value)) {
            behaviour.StallFor = std::chrono::milliseconds(Count(argv[0], value, "--stall-ms"));
        } else if (argument == "--no-types") {
            behaviour.NoTypes = true;
        } else if (TakeValue(argument, "--fail-stat-once=", value)) {
            behaviour.FailStatOnceName = OneName(argv[0], value, "--fail-stat-once");
        } else if (TakeValue(argument, "--vanish-after-listing=", value)) {
            behaviour.VanishName = OneName(argv[0], value, "--vanish-after-listing");
        } else if (argument == "--fail-sync") {
            behaviour.FailSync = true;
        } else if (argument == "--fail-fsync") {
            behaviour.FailFsync = true;
        } else if (argument == "-o" && index + 1 < argc) {
            fuseOptions.emplace_back(argv[++index]);
        } else if (argument.starts_with("-")) {
            Usage(argv[0], "unknown option " + std::string(argument));
        } else {
            positional.emplace_back(argument);
        }
    }
    if (positional.size() != 2) {
        Usage(argv[0], "needs SOURCE and MOUNTPOINT");
    }
    behaviour.SourceFd = ::open(positional[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (behaviour.SourceFd < 0) {
        Usage(argv[0], "cannot open " + positional[0] + ": " + std::strerror(errno));
    }
    // Files are created with the modes asked for, not masked again here.
    ::umask(0);
    struct sigaction release {};
    release.sa_handler = Release;
    ::sigaction(SIGUSR1, &release, nullptr);

    std::vector<std::string> arguments{argv[0], "-f", positional[1], "-o",
                                       "default_permissions,fsname=" + positional[0] + ",subtype=trelvik_test"};
    for (const std::string& options : fuseOptions) {
        arguments.emplace_back("-o");
        arguments.push_back(options);
    }
    std::vector<char*> fuseArgv;
    for (std::string& argument : arguments) {
        fuseArgv.push_back(argument.data());
    }
    fuseArgv.push_back(nullptr);
    const fuse_operations operations = Operations();
    return fuse_main(static_cast<int>(fuseArgv.size() - 1), fuseArgv.data(), &operations, nullptr);
}
