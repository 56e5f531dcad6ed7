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

    // Calls Visit with the name of every subdirectory read, "." and ".."
    // aside, in no particular order.
    template <typename Visitor> void ForEachDirectory(Visitor Visit) const
    {
        for (const Run& run : runs_) {
            for (const Entry& entry : run.Entries) {
                if (entry.Directory) {
                    Visit(run.NameOf(entry));
                }
            }
        }
    }

    // How many subdirectories were read, "." and ".." aside.
    std::size_t Directories() const { return directories_; }

    // The error that ended reading early, or 0.
    int Error() const { return error_; }
    // What the names held cost, for bounding what is read ahead.
    std::size_t Bytes() const;
    bool Empty() const { return dots_ == 0 && (runs_.empty() || runs_.front().Entries.empty()); }

    // Most entries one slice reads and sorts, and the longest it goes on
    // reading: a slice stays well under a frame of the window.
    static constexpr std::size_t kRunLength = 4096;
    static constexpr int kSliceMilliseconds = 4;

private:
    struct Entry {
        std::uint32_t Offset;
        std::uint16_t Length;
        bool Directory;
    };
    // Each run keeps its own small buffers, so a directory of a million names
    // never copies one large block as it grows.
    struct Run {
        std::string Names; // each name followed by a zero byte, for the *at calls
        std::vector<Entry> Entries;
        std::size_t Next = 0;

        std::string_view NameOf(const Entry& E) const
        {
            return {Names.data() + E.Offset, E.Length};
        }
        std::string_view Head() const { return NameOf(Entries[Next]); }
    };

    static void Reserve(Run& Into, const char* Buffer, std::size_t Got);
    void Append(int Fd, std::string_view Name, unsigned char Type);
    static bool IsDirectory(int Fd, const char* Name);
    void CloseRun();
    void StartMerge();

    std::vector<Run> runs_; // the last one is being filled while reading
    bool filling_ = false;
    // "." and ".." come first whatever the order says.
    int dots_ = 0;
    int dotsGiven_ = 0;
    std::vector<std::size_t> heap_; // runs by their next entry, smallest on top
    int error_ = 0;
    std::size_t directories_ = 0;
};

// Test seam: makes the reader take every entry's type as DT_UNKNOWN, the path
// that file systems without d_type take, which tmpfs and ext4 never do.
void SetDirectoryReaderIgnoresEntryTypes(bool Ignore);
