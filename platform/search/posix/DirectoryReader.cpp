#include "DirectoryReader.h"

#include "SearchNames.h"
#include "WalkOrder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> gIgnoreEntryTypes{false};

constexpr std::size_t kBufferSize = 32 * 1024;

} // namespace

// An entry whose type the listing does not give. When its stat fails (a
// request lost on the way to a share's server), it is a directory if it can be
// opened as one; O_PATH asks for no access, so a folder the user may not read
// counts too, and O_NOFOLLOW keeps a link to a folder out. When neither
// answers (the server has gone), nothing shows it is a folder: it is listed
// as a file.
bool TDirectoryReader::IsDirectory(int Fd, const char* Name)
{
    struct stat status {};
    if (::fstatat(Fd, Name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return S_ISDIR(status.st_mode);
    }
    const int opened = ::openat(Fd, Name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        return false;
    }
    ::close(opened);
    return true;
}

void SetDirectoryReaderIgnoresEntryTypes(bool Ignore)
{
    gIgnoreEntryTypes = Ignore;
}

bool TDirectoryReader::ReadSlice(int Fd)
{
    alignas(dirent64) thread_local char buffer[kBufferSize];
    const bool ignoreTypes = gIgnoreEntryTypes.load(std::memory_order_relaxed);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSliceMilliseconds);
    if (!filling_) {
        runs_.emplace_back();
        filling_ = true;
    }
    for (;;) {
        const ssize_t got = ::getdents64(Fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            error_ = got < 0 ? errno : 0;
            CloseRun();
            StartMerge();
            return true;
        }
        Reserve(runs_.back(), buffer, static_cast<std::size_t>(got));
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            const unsigned char type =
                ignoreTypes ? static_cast<unsigned char>(DT_UNKNOWN) : entry->d_type;
            Append(Fd, entry->d_name, type);
            at += entry->d_reclen;
        }
        // Small directories are read in one slice whatever the clock says, so
        // that the calls between slices do not depend on the machine's load.
        const std::size_t read = runs_.back().Entries.size();
        if (read >= kRunLength ||
            (read >= kRunLength / 4 && std::chrono::steady_clock::now() >= deadline)) {
            CloseRun();
            return false;
        }
    }
}

// Room for all that one call read, taken at once: growing by doubling would
// allocate several times for every directory of a few dozen names. A record's
// length bounds its name and zero byte (with at most a few bytes of padding),
// so no name is measured twice.
void TDirectoryReader::Reserve(Run& Into, const char* Buffer, std::size_t Got)
{
    std::size_t entries = 0;
    std::size_t names = 0;
    for (std::size_t at = 0; at < Got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(Buffer + at);
        names += entry->d_reclen - offsetof(dirent64, d_name);
        ++entries;
        at += entry->d_reclen;
    }
    if (Into.Names.size() + names > Into.Names.capacity()) {
        Into.Names.reserve(std::max(Into.Names.size() + names, 2 * Into.Names.capacity()));
    }
    if (Into.Entries.size() + entries > Into.Entries.capacity()) {
        Into.Entries.reserve(std::max(Into.Entries.size() + entries, 2 * Into.Entries.capacity()));
    }
}

void TDirectoryReader::Append(int Fd, std::string_view Name, unsigned char Type)
{
    if (search_names::IsDotOrDotDot(Name)) {
        // "." before "..", in whatever order they were read.
        dots_ |= Name.size() == 1 ? 1 : 2;
        return;
    }
    Run& run = runs_.back();
    const std::size_t offset = run.Names.size();
    run.Names.append(Name);
    run.Names.push_back('\0');
    const bool directory =
        Type == DT_DIR || (Type == DT_UNKNOWN && IsDirectory(Fd, run.Names.c_str() + offset));
    directories_ += directory ? 1 : 0;
    run.Entries.push_back(
        {static_cast<std::uint32_t>(offset), static_cast<std::uint16_t>(Name.size()), directory});
}

void TDirectoryReader::CloseRun()
{
    filling_ = false;
    Run& run = runs_.back();
    if (run.Entries.empty()) {
        if (runs_.size() > 1) {
            runs_.pop_back();
        }
        return;
    }
    std::sort(run.Entries.begin(), run.Entries.end(), [&run](const Entry& A, const Entry& B) {
        return search_names::NameLess(run.NameOf(A), run.NameOf(B));
    });
}

namespace {

template <typename Runs> auto HeadGreater(const Runs& R)
{
    return [&R](std::size_t A, std::size_t B) {
        return search_names::NameLess(R[B].Head(), R[A].Head());
    };
}

} // namespace

void TDirectoryReader::StartMerge()
{
    if (runs_.size() < 2) {
        return;
    }
    for (std::size_t run = 0; run < runs_.size(); ++run) {
        heap_.push_back(run);
    }
    std::make_heap(heap_.begin(), heap_.end(), HeadGreater(runs_));
}

bool TDirectoryReader::Next(std::string_view& Name, bool& Directory)
{
    while (dotsGiven_ < 2) {
        const int dot = ++dotsGiven_;
        if ((dots_ & dot) != 0) {
            Name = dot == 1 ? std::string_view(".") : std::string_view("..");
            Directory = true;
            return true;
        }
    }
    if (runs_.size() == 1) {
        Run& run = runs_.front();
        if (run.Next == run.Entries.size()) {
            return false;
        }
        const Entry& entry = run.Entries[run.Next++];
        Name = run.NameOf(entry);
        Directory = entry.Directory;
        return true;
    }
    if (heap_.empty()) {
        return false;
    }
    std::pop_heap(heap_.begin(), heap_.end(), HeadGreater(runs_));
    Run& run = runs_[heap_.back()];
    const Entry& entry = run.Entries[run.Next++];
    Name = run.NameOf(entry);
    Directory = entry.Directory;
    if (run.Next == run.Entries.size()) {
        heap_.pop_back();
    } else {
        std::push_heap(heap_.begin(), heap_.end(), HeadGreater(runs_));
    }
    return true;
}

std::size_t TDirectoryReader::Bytes() const
{
    std::size_t bytes = runs_.capacity() * sizeof(Run);
    for (const Run& run : runs_) {
        bytes += run.Names.capacity() + run.Entries.capacity() * sizeof(Entry);
    }
    return bytes;
}

bool SiblingBefore(std::string_view A, std::string_view B)
{
    return search_names::NameLess(A, B);
}
