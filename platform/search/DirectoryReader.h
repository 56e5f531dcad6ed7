#pragma once

// The names of one directory, read with getdents in bounded slices and handed
// out in order. Each slice reads up to one run of names and sorts it; the runs
// are merged lazily as entries are taken, so no single call orders a whole
// directory of a million names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TDirectoryReader {
public:
    // Reads the next slice from Fd, a directory open for reading. True when the
    // directory has been read to its end (or to an error, see Error()).
    bool ReadSlice(int Fd);

    // The next name in order, "." and ".." first; false after the last one.
    bool Next(std::string_view& Name, bool& Directory);

    // The error that ended reading early, or 0.
    int Error() const { return error_; }
    bool Empty() const { return entries_.empty() && dots_ == 0; }
    // What the names held cost, for bounding what is read ahead.
    std::size_t Bytes() const;

    // Entries per sorted run: what one slice may read and sort.
    static constexpr std::size_t kRunLength = 16384;

private:
    struct Entry {
        std::uint32_t Offset;
        std::uint16_t Length;
        bool Directory;
    };
    struct Run {
        std::size_t Next;
        std::size_t End;
    };

    std::string_view NameOf(const Entry& E) const { return {names_.data() + E.Offset, E.Length}; }
    void Append(int Fd, std::string_view Name, unsigned char Type);
    void CloseRun();
    void StartMerge();
    bool RunLess(std::size_t A, std::size_t B) const;

    std::string names_; // each name followed by a zero byte, for the *at calls
    std::vector<Entry> entries_;
    std::vector<Run> runs_;
    std::size_t runStart_ = 0;
    // "." and ".." come first whatever the order says.
    int dots_ = 0;
    int dotsGiven_ = 0;
    bool merging_ = false;
    std::vector<std::size_t> heap_; // runs by their next entry, smallest on top
    int error_ = 0;
};

// Test seam: makes the reader take every entry's type as DT_UNKNOWN, the path
// that file systems without d_type take, which tmpfs and ext4 never do.
void SetDirectoryReaderIgnoresEntryTypes(bool Ignore);
