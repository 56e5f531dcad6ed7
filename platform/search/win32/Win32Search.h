#pragma once

// The file search on Windows: the walker's 8-bit paths turned into wide ones,
// each directory read whole by ReadDirectory, and its entries handed out with
// their ANSI spelling, so that every line reads as the ANSI search gives it.
//
// A directory is opened by its real name, not by its spelling: a search
// opened for an entry of the innermost open search (its path is that
// search's directory, the entry's spelling, "\" and a mask) is opened by the
// parent's wide path and the entry's wide name. Names the code page cannot
// spell, and names spelled alike, are entered all the same, and a path has
// the system's own limit, not MAX_PATH. Any other path is converted from the
// code page and made full in the \\?\ form. Result codes are GetLastError
// values. Searches belong to one thread, the one that walks.
//
// The thread that walks is the window's, and it reads no directory itself:
// every read is a job on read-ahead's workers (readahead/ReadAhead.h), which
// read a search's subdirectories in walk order while the walker lists it; a
// search that finds its directory unread hurries its job and waits with the
// idle routine running. A read unanswered for the hung timeout counts as a
// directory that could not be read.

#include "DirectoryReaderWin32.h"
#include "SearchBackend.h"
#include "SubdirectoryJobs.h"
#include "Win32Directories.h"
#include "WalkOrder.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TSearchOptions;

namespace win32 {

class Win32Search;

// Where a search's path leads: the directory in the \\?\ form with a
// trailing "\", the 8-bit directory part of the path (with its "\") and the
// mask, wide.
struct SearchTarget {
    std::wstring Directory;
    std::string AnsiDirectory;
    std::wstring Mask;
};

// Path cut at its last "\", its directory part converted from the code page
// and made full: the target of a path that is no entry of an open search.
SearchTarget ConvertedTarget(const std::string& Path);

// Directory (8-bit, any form FindFirstFileA takes, ending in "\") as a full
// wide path in the \\?\ form, ending in "\".
std::wstring LongPathOf(std::string_view Directory);

class Win32SearchBackend final : public TSearchBackend {
public:
    Win32SearchBackend() = default;
    ~Win32SearchBackend() override;

    std::unique_ptr<TOpenSearch> Open(const std::string& Path, int& Error) override;

    // The target of Path: below the innermost open search where Path names
    // its current entry, else converted.
    SearchTarget Resolve(const std::string& Path) const;
    // The innermost open search's current entry, when Path names it as a
    // directory to search; else null.
    const DirectoryEntry* ChildEntry(const std::string& Path) const;
    // The target of Path, below Entry when it is the innermost search's.
    SearchTarget TargetOf(const std::string& Path, const DirectoryEntry* Entry) const;

private:
    friend class Win32Search;

    void TakeIn(const TSearchOptions& Options);
    bool readAhead_ = true;

    // The open searches, the most recently opened last; not owned.
    std::vector<Win32Search*> open_;
};

// One open search: a directory read whole, its entries handed out in order.
class Win32Search final : public TOpenSearch {
public:
    using TResult = TReadAheadResultOf<TWin32Directories>;

    Win32Search(Win32SearchBackend& Backend, SearchTarget Target, TWin32Directories::TListing Read,
                std::shared_ptr<const TWalkPlace> Place);
    ~Win32Search() override;

    // Hands its subdirectories to read-ahead, or keeps the jobs a worker
    // queued for them already.
    void ReadAhead(TResult& Result);
    // The result read ahead for the subdirectory Name (UTF-8), if any.
    bool TakeReadAhead(std::string_view Name, TResult& Result) { return ahead_.Take(Name, Result); }
    const std::shared_ptr<const TWalkPlace>& Place() const { return place_; }
    // Its directory, for the jobs of its subdirectories to read below.
    TWin32Directories::THandle Handle() const { return handle_; }

    int Next(std::string& Name, int& Attr) override;

    // The entry the last Next gave, or nullptr before the first.
    const DirectoryEntry* Current() const;
    const SearchTarget& Target() const { return target_; }

private:
    Win32SearchBackend& backend_;
    SearchTarget target_;
    TWin32Directories::TListing listing_;
    std::shared_ptr<const TWalkPlace> place_;
    TWin32Directories::THandle handle_;
    std::size_t next_ = 0;
    // Declared last: its jobs go first.
    TSubdirectoryJobs<TWin32Directories> ahead_;
};

} // namespace win32
