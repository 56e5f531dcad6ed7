#pragma once

// The Windows directory reader that read-ahead (ReadAhead.h in readahead/)
// runs on its workers: a directory read whole by its full wide path
// (ReadDirectory), a child's path made from its parent's and its real name.
// A handle is that path: reading a directory holds no system handle past the
// read, so there is nothing for a budget to count but memory.
//
// A walk place holds a name as 8-bit text, so a subdirectory's real name
// travels through the policy in UTF-8, which spells every wide name the
// file system stores without loss.

#include "DirectoryReaderWin32.h"
#include "ReadAheadJob.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace win32 {

// UTF-8 of a real name, and back.
std::string Utf8Name(std::wstring_view Name);
std::wstring WideName(std::string_view Utf8);

// Whether an entry is a subdirectory the walk enters: the directory bit as
// listed, "." and ".." aside.
bool IsEnteredDirectory(const DirectoryEntry& Entry);

} // namespace win32

struct TWin32Directories {
    // The full path of a directory in the \\?\ form, ending in "\".
    struct THandle {
        std::shared_ptr<const std::wstring> Path;
        explicit operator bool() const { return Path != nullptr; }
    };
    // What a search's own read needs beside the parent: the mask, when it is
    // not every name (jobs read ahead read every name).
    struct TParent {
        std::wstring Mask;
    };
    struct TFound {};

    class TListing {
    public:
        TListing() = default;
        explicit TListing(win32::DirectoryRead Read);

        // What the names held cost, for bounding what is read ahead.
        std::size_t Bytes() const { return bytes_; }
        std::size_t Directories() const { return directories_; }
        // The error that ended reading early, or 0.
        int Error() const;
        // Calls Visit with the UTF-8 real name of every subdirectory entered.
        template <typename TVisit> void ForEachDirectory(TVisit Visit) const
        {
            for (const win32::DirectoryEntry& entry : read_.Entries) {
                if (win32::IsEnteredDirectory(entry)) {
                    const std::string name = win32::Utf8Name(entry.Name);
                    Visit(std::string_view(name));
                }
            }
        }
        win32::DirectoryRead& Read() { return read_; }
        const win32::DirectoryRead& Read() const { return read_; }

    private:
        win32::DirectoryRead read_;
        std::size_t bytes_ = 0;
        std::size_t directories_ = 0;
    };

    // Reads the directory Name (UTF-8) below Parent, or at the full path Name
    // when there is none, whole, with Between called once it is read.
    template <typename TResult, typename TBetween>
    static TReadEnd Read(const THandle* Parent, const TParent& Facts, const std::string& Name,
                         TReadAheadWork Work, TResult& Result, THandle& Opened, TBetween Between)
    {
        std::wstring path = PathOf(Parent, Name);
        win32::DirectoryRead read =
            win32::ReadDirectory(path, Facts.Mask.empty() ? std::wstring_view(L"*") : Facts.Mask);
        if (read.OpenError != 0) {
            Result.Error = static_cast<int>(read.OpenError);
            return TReadEnd::Read;
        }
        Opened.Path = std::make_shared<const std::wstring>(std::move(path));
        if (Work != TReadAheadWork::Open) {
            Result.Reader = TListing(std::move(read));
        }
        return Between() ? TReadEnd::Read : TReadEnd::Stopped;
    }

    static THandle Duplicate(const THandle& Handle) { return Handle; }
    // A path holds nothing to close.
    static constexpr void (*CloseHandedOver)(int) = nullptr;
    static TParent ParentOf(const TFound&) { return {}; }
    static bool KeepsChildrenQueued(const TFound&) { return true; }
    static unsigned Cores();
    // The system tells no thread's reads from the disk apart, so a read as
    // slow as one from the disk, or from a share, counts as one: on a slow
    // share every reader reads.
    static bool ReadFromDiskSinceAsked() { return true; }

private:
    static std::wstring PathOf(const THandle* Parent, const std::string& Name);
};
