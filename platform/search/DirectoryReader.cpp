/*
 * Reads a directory's names in slices and hands them out in order by merging sorted runs.
 * ReadSlice is called until it returns true; that last call closes the final run and builds the
 * heap Next draws from. Entries refer to names by offset and the heap to runs by index, so growing
 * storage breaks neither. A name given by Next is a view into the name buffer.
 */
#include "DirectoryReader.h"

#include "SearchNames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> gIgnoreEntryTypes{false};

constexpr std::size_t kBufferSize = 32 * 1024;

} // namespace

void SetDirectoryReaderIgnoresEntryTypes(bool Ignore)
{
    gIgnoreEntryTypes = Ignore;
}

bool TDirectoryReader::ReadSlice(int Fd)
{
    alignas(dirent64) thread_local char buffer[kBufferSize];
    const bool ignoreTypes = gIgnoreEntryTypes.load(std::memory_order_relaxed);
    // The limit is tested only between reads, so a run can exceed it by one buffer's entries; the
    // descriptor has already moved past those.
    while (entries_.size() - runStart_ < kRunLength) {
        const ssize_t got = ::getdents64(Fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // After an error the names read so far are still merged and handed out.
        if (got <= 0) {
            error_ = got < 0 ? errno : 0;
            CloseRun();
            StartMerge();
            return true;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            const unsigned char type =
                ignoreTypes ? static_cast<unsigned char>(DT_UNKNOWN) : entry->d_type;
            Append(Fd, entry->d_name, type);
            at += entry->d_reclen;
        }
    }
    CloseRun();
    return false;
}

void TDirectoryReader::Append(int Fd, std::string_view Name, unsigned char Type)
{
    if (search_names::IsDotOrDotDot(Name)) {
        // "." before "..", in whatever order they were read.
        dots_ |= Name.size() == 1 ? 1 : 2;
        return;
    }
    const std::size_t offset = names_.size();
    names_.append(Name);
    names_.push_back('\0');
    bool directory = Type == DT_DIR;
    // A link to a directory does not count as a directory, nor does an entry whose status cannot
    // be read.
    if (Type == DT_UNKNOWN) {
        struct stat status {};
        directory = ::fstatat(Fd, names_.c_str() + offset, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(status.st_mode);
    }
    entries_.push_back(
        {static_cast<std::uint32_t>(offset), static_cast<std::uint16_t>(Name.size()), directory});
}

void TDirectoryReader::CloseRun()
{
    // An empty run must not be recorded, since the merge reads each run's next entry unchecked.
    if (entries_.size() == runStart_) {
        return;
    }
    const auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(runStart_);
    std::sort(begin, entries_.end(), [this](const Entry& A, const Entry& B) {
        return search_names::NameLess(NameOf(A), NameOf(B));
    });
    runs_.push_back({runStart_, entries_.size()});
    runStart_ = entries_.size();
}

bool TDirectoryReader::RunLess(std::size_t A, std::size_t B) const
{
    return search_names::NameLess(NameOf(entries_[runs_[A].Next]), NameOf(entries_[runs_[B].Next]));
}

void TDirectoryReader::StartMerge()
{
    merging_ = true;
    if (runs_.size() < 2) {
        return;
    }
    for (std::size_t run = 0; run < runs_.size(); ++run) {
        heap_.push_back(run);
    }
    // The standard heap keeps its largest element on top, so the reversed comparison brings up the
    // smallest.
    const auto greater = [this](std::size_t A, std::size_t B) { return RunLess(B, A); };
    std::make_heap(heap_.begin(), heap_.end(), greater);
}

bool TDirectoryReader::Next(std::string_view& Name, bool& Directory)
{
    while (dotsGiven_ < 2) {
        // The count doubles as the bit: with dots_ at 2, the first pass finds nothing and the
        // second gives "..".
        const int dot = ++dotsGiven_;
        if ((dots_ & dot) != 0) {
            Name = dot == 1 ? std::string_view(".") : std::string_view("..");
            Directory = true;
            return true;
        }
    }
    if (runs_.size() == 1) {
        Run& run = runs_.front();
        if (run.Next == run.End) {
            return false;
        }
        const Entry& entry = entries_[run.Next++];
        Name = NameOf(entry);
        Directory = entry.Directory;
        return true;
    }
    if (heap_.empty()) {
        return false;
    }
    const auto greater = [this](std::size_t A, std::size_t B) { return RunLess(B, A); };
    // The smallest run moves to the back, out of the heap, before its position changes. With runs
    // (a, d) and (b), a is given, the first run returns with d, and b follows.
    std::pop_heap(heap_.begin(), heap_.end(), greater);
    Run& run = runs_[heap_.back()];
    const Entry& entry = entries_[run.Next++];
    Name = NameOf(entry);
    Directory = entry.Directory;
    if (run.Next == run.End) {
        heap_.pop_back();
    } else {
        std::push_heap(heap_.begin(), heap_.end(), greater);
    }
    return true;
}

std::size_t TDirectoryReader::Bytes() const
{
    return names_.capacity() + entries_.capacity() * sizeof(Entry) +
           runs_.capacity() * sizeof(Run) + heap_.capacity() * sizeof(std::size_t);
}
