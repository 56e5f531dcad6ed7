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

#include "DirectoryReaderWin32.h"
#include "SearchBackend.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

private:
    friend class Win32Search;

    // The open searches, the most recently opened last; not owned.
    std::vector<Win32Search*> open_;
};

// One open search: a directory read whole, its entries handed out in order.
class Win32Search final : public TOpenSearch {
public:
    Win32Search(Win32SearchBackend& Backend, SearchTarget Target, DirectoryRead Read);
    ~Win32Search() override;

    int Next(std::string& Name, int& Attr) override;

    // The entry the last Next gave, or nullptr before the first.
    const DirectoryEntry* Current() const;
    const SearchTarget& Target() const { return target_; }

private:
    Win32SearchBackend& backend_;
    SearchTarget target_;
    DirectoryRead read_;
    std::size_t next_ = 0;
};

} // namespace win32
