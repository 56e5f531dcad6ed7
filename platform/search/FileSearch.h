#pragma once

#include "OpenSearch.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The file search the walker lists a drive with. On Windows it is the
// system's own, read through the wide find functions (win32/): names in the
// ANSI code page as FindFirstFileA spells them, order and result codes as the
// system gives them, a link a plain entry. Elsewhere it runs over POSIX
// directories:
//
// Paths use the Windows form: a drive letter, "\" as the separator and a
// file-name mask as the last part ("c:\Windows\*.*"). Drive C: is the directory
// named by the environment variable TRELVIK_DRIVE_C, or "/" when it is unset or
// empty; other drives do not exist. Entries come with "." and ".." first, then
// ordered by name. Symbolic links are plain entries and are never entered.
// Result codes are errno values; ENOENT means nothing (more) matched. Like the
// window that runs the walk, searches belong to the GUI thread. The knobs that
// tests turn are in SearchTesting.h, where searches come from in
// SearchBackend.h.

constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

struct TSearchRec {
    std::string Name;
    int Attr = 0;
    // The attribute bits that make an entry unacceptable to this search.
    int ExcludeAttr = 0;
    // The open search, closed when the record goes away or by FindClose.
    std::unique_ptr<TOpenSearch> Handle;
};

// 0 with the first acceptable entry in F, or an errno value with the search
// already closed. An entry is acceptable when its attributes share no bit with
// {hidden, system, volume label, directory} minus Attr.
int FindFirst(const std::string& Path, int Attr, TSearchRec& F);
// 0 with the next acceptable entry in F, or an errno value.
int FindNext(TSearchRec& F);
// Closes the search; closing a closed search does nothing.
void FindClose(TSearchRec& F);

// "*" and "?" in the manner of the Windows search: ASCII letters match without
// regard to case, and a mask ending in ".*" also matches names without a dot.
bool MatchesMask(std::string_view Name, std::string_view Mask);
