#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The file search of the class library, over POSIX directories.
//
// Paths use the Windows form: a drive letter, "\" as the separator and a
// file-name mask as the last part ("c:\Windows\*.*"). Drive C: is the directory
// named by the environment variable TRELVIK_DRIVE_C, or "/" when it is unset or
// empty; other drives do not exist. Entries come with "." and ".." first, then
// ordered by name. Symbolic links are plain entries and are never entered.
// Result codes are errno values; ENOENT means nothing (more) matched. Like the
// rest of the class library, searches belong to the GUI thread.

constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

// One open enumeration; destroying it closes it.
class TOpenSearch {
public:
    TOpenSearch() = default;
    TOpenSearch(const TOpenSearch&) = delete;
    TOpenSearch& operator=(const TOpenSearch&) = delete;
    virtual ~TOpenSearch() = default;

    // Moves to the next entry: 0 with its Name and Attr, or an errno value.
    virtual int Next(std::string& Name, int& Attr) = 0;
};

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

// Where searches come from. The POSIX one is used unless a test installs its own.
class TSearchBackend {
public:
    TSearchBackend() = default;
    TSearchBackend(const TSearchBackend&) = delete;
    TSearchBackend& operator=(const TSearchBackend&) = delete;
    virtual ~TSearchBackend() = default;

    // Opens the directory part of Path for enumeration, filtered by the mask
    // part; nullptr with Error set when it cannot be opened.
    virtual std::unique_ptr<TOpenSearch> Open(const std::string& Path, int& Error) = 0;
};

TSearchBackend& PosixSearchBackend();

// Installs a backend for the life of the object and puts the previous one back.
class TScopedSearchBackend {
public:
    explicit TScopedSearchBackend(TSearchBackend& Backend);
    ~TScopedSearchBackend();
    TScopedSearchBackend(const TScopedSearchBackend&) = delete;
    TScopedSearchBackend& operator=(const TScopedSearchBackend&) = delete;

private:
    TSearchBackend* previous_;
};

// How many directory descriptors the open searches may hold at once. A walk
// deeper than this gives back the descriptors of its shallowest levels and
// reopens them, relative to an ancestor, when it returns there. Returns the
// previous budget; 0 restores the default, a quarter of the process's
// descriptor limit.
std::size_t SetSearchDescriptorBudget(std::size_t Budget);

// "*" and "?" in the manner of the Windows search: ASCII letters match without
// regard to case, and a mask ending in ".*" also matches names without a dot.
bool MatchesMask(std::string_view Name, std::string_view Mask);
