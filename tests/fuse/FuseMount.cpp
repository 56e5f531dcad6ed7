/*
 * Runs the test file server as a child process over a fresh temporary folder and waits until the
 * kernel reports a FUSE file system there. The constructor turns the requested behaviour into
 * command-line options, spawns the server with its output going to a log, and polls for the mount.
 * Unmount is the one way down, shared by a failed constructor, the destructor and callers;
 * server_, mounted_ and workDir_ record what is left to undo, so a second call finds nothing to
 * do.
 */
#include "FuseMount.h"

#include "WholeFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fusetest {

namespace {

constexpr long kFuseSuperMagic = 0x65735546;
// How long the server may take to mount before the test gives up on it; a
// set-up deadline, far beyond what a mount takes even on a loaded machine.
constexpr auto kMountDeadline = std::chrono::seconds(30);

bool IsFuseMount(const std::filesystem::path& Path)
{
    struct statfs info {};
    // A statfs that fails counts as no mount. That covers a path already removed, and also a mount
    // whose server has died, which is why Unmount looks at mounted_ as well.
    return ::statfs(Path.c_str(), &info) == 0 && info.f_type == kFuseSuperMagic;
}

// posix_spawn rather than fork: the tests that mount run Qt's and the
// search's threads.
pid_t Spawn(const std::vector<std::string>& Arguments, const std::filesystem::path& Log)
{
    // The child carries these out in order: stderr is duplicated from stdout only after stdout has
    // been pointed at the log, so both end up there.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    // posix_spawnp wants writable char pointers, so argv points into these copies, which must stay
    // alive and unresized until the call is over.
    std::vector<std::string> copies = Arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not through errno. A name without a slash, such as
    // fusermount3, is looked up on PATH.
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + Arguments[0] + ": " + std::strerror(error));
    }
    return pid;
}

void RunQuietly(const std::vector<std::string>& Arguments)
{
    const pid_t pid = Spawn(Arguments, "/dev/null");
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would be left unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool OnPath(const char* Program)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        // With "/usr/bin:/bin" the first colon is at 8, so "/usr/bin" is tried and 9 characters
        // are dropped; "/bin" then has no colon, is tried whole and ends the loop.
        const auto colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / Program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return false;
}

} // namespace

std::optional<std::string> FuseMount::Unavailable()
{
    if (::access(TRELVIK_TEST_FUSE_SERVER, X_OK) != 0) {
        return std::string("the test server ") + TRELVIK_TEST_FUSE_SERVER + " was not built";
    }
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    }
    ::close(fd);
    if (::geteuid() != 0 && !OnPath("fusermount3")) {
        return std::string("not root and no fusermount3 to mount with");
    }
    return std::nullopt;
}

FuseMount::FuseMount(const std::filesystem::path& Source, const TFuseBehaviour& Behaviour)
{
    // mkdtemp writes the real name over the X's in place, so afterwards the pattern is the
    // folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvik-fuse-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    workDir_ = pattern;
    mountPoint_ = workDir_ / "mnt";
    std::filesystem::create_directory(mountPoint_);

    std::vector<std::string> arguments{TRELVIK_TEST_FUSE_SERVER};
    if (Behaviour.Delay.count() > 0) {
        arguments.push_back("--delay-ms=" + std::to_string(Behaviour.Delay.count()));
    }
    if (!Behaviour.Hang.empty()) {
        arguments.push_back("--hang=" + Behaviour.Hang);
    }
    if (Behaviour.ListingDelay.count() > 0) {
        arguments.push_back("--delay-listing-ms=" + std::to_string(Behaviour.ListingDelay.count()));
    }
    if (!Behaviour.HangInside.empty()) {
        arguments.push_back("--hang-inside=" + Behaviour.HangInside);
    }
    if (Behaviour.FailSync) {
        arguments.emplace_back("--fail-sync");
    }
    if (Behaviour.FailFsync) {
        arguments.emplace_back("--fail-fsync");
    }
    // Zero is a valid mark, holding any write that has bytes, so only a negative value means no
    // stalling.
    if (Behaviour.StallWritesPast >= 0) {
        arguments.push_back("--stall-writes-past=" + std::to_string(Behaviour.StallWritesPast));
        if (Behaviour.StallFor.count() > 0) {
            arguments.push_back("--stall-ms=" + std::to_string(Behaviour.StallFor.count()));
        }
    }
    if (Behaviour.NoTypes) {
        arguments.emplace_back("--no-types");
    }
    if (!Behaviour.FailStatOnce.empty()) {
        arguments.push_back("--fail-stat-once=" + Behaviour.FailStatOnce);
    }
    if (!Behaviour.VanishAfterListing.empty()) {
        arguments.push_back("--vanish-after-listing=" + Behaviour.VanishAfterListing);
    }
    if (!Behaviour.CallersLog.empty()) {
        arguments.push_back("--callers=" + Behaviour.CallersLog);
    }
    if (!Behaviour.MountOptions.empty()) {
        arguments.emplace_back("-o");
        arguments.push_back(Behaviour.MountOptions);
    }
    arguments.push_back(std::filesystem::absolute(Source).string());
    arguments.push_back(mountPoint_.string());
    server_ = Spawn(arguments, workDir_ / "server.log");

    const auto deadline = std::chrono::steady_clock::now() + kMountDeadline;
    while (!IsFuseMount(mountPoint_)) {
        int status = 0;
        const bool ended = ::waitpid(server_, &status, WNOHANG) == server_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            // This waitpid has already reaped the server, and its pid may be reused: forgetting it
            // keeps Unmount from killing a stranger.
            if (ended) {
                server_ = -1;
            }
            // The log has to be read before Unmount deletes it, and Unmount has to be called here
            // because no destructor runs for an object whose constructor throws.
            const std::string log = ServerLog();
            Unmount();
            throw std::runtime_error("the FUSE test server did not mount " + Source.string() +
                                     (ended ? " (it ended)" : " (no mount in time)") + ": " + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mounted_ = true;
}

void FuseMount::ReleaseStalledWrites() const
{
    if (server_ > 0) {
        ::kill(server_, SIGUSR1);
    }
}

FuseMount::~FuseMount()
{
    Unmount();
}

void FuseMount::Unmount()
{
    // The check matters: kill with a pid of -1 would signal every process this user may signal.
    if (server_ > 0) {
        ::kill(server_, SIGKILL);
        int status = 0;
        while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {
        }
        server_ = -1;
    }
    if (mounted_ || IsFuseMount(mountPoint_)) {
        // The dead server's mount answers ENOTCONN until it is taken away.
        if (::umount2(mountPoint_.c_str(), MNT_DETACH) != 0) {
            RunQuietly({"fusermount3", "-uz", mountPoint_.string()});
        }
        mounted_ = false;
    }
    // These removals are not recursive on purpose to the effect that, should the mount still be
    // up, nothing of the mirrored source is deleted through it; a folder that cannot be removed is
    // simply left.
    if (!workDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(mountPoint_, ignored);
        std::filesystem::remove(workDir_ / "server.log", ignored);
        std::filesystem::remove(workDir_, ignored);
        workDir_.clear();
    }
}

std::string FuseMount::ServerLog() const
{
    return testsupport::ReadWholeFile(workDir_ / "server.log");
}

} // namespace fusetest
