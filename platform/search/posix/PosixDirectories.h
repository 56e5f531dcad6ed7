#pragma once

// The POSIX directory reader that read-ahead (ReadAhead.h in readahead/) runs
// on its workers: a directory opened with openat relative to its parent's
// descriptor (never following a link), its identity taken with fstat, its
// names read with getdents (DirectoryReader.h). A mount point of a pseudo
// file system is pruned; whether a file system keeps inode numbers is asked
// where a new one starts.

#include "DirectoryReader.h"
#include "ReadAheadJob.h"
#include "UniqueFd.h"

#include <string>
#include <sys/types.h>

struct TPosixDirectories {
    using THandle = UniqueFd;
    using TListing = TDirectoryReader;

    // What opening a child needs of its parent beside the descriptor.
    struct TParent {
        dev_t Device = 0;
        bool KeepsInodes = true;
    };
    // What a read learns of the directory.
    struct TFound {
        dev_t Dev = 0;
        ino_t Ino = 0;
        bool KeepsInodes = true; // the file system keeps inode numbers
    };

    // Opens Name below Parent (the drive root's path when there is none) into
    // Opened and, unless Work only opens, reads it whole into Result's
    // listing, with Between called after every slice (it says whether to go
    // on). Errors of the directory itself end in Result, as the search would
    // meet them.
    template <typename TResult, typename TBetween>
    static TReadEnd Read(const UniqueFd* Parent, const TParent& Facts, const std::string& Name,
                         TReadAheadWork Work, TResult& Result, UniqueFd& Opened,
                         TBetween Between)
    {
        const TReadEnd end = Open(Parent, Facts, Name, Result, Result.Error, Result.Pruned, Opened);
        if (end != TReadEnd::Read || !Opened || Work == TReadAheadWork::Open) {
            return end;
        }
        while (!Result.Reader.ReadSlice(Opened.Get())) {
            if (!Between()) {
                return TReadEnd::Stopped;
            }
        }
        return TReadEnd::Read;
    }

    static UniqueFd Duplicate(const UniqueFd& Fd);
    static TParent ParentOf(const TFound& Found) { return {Found.Dev, true}; }
    // A directory found again by its inode number needs no descriptor kept:
    // a worker queues its subdirectories from a duplicate.
    static bool KeepsChildrenQueued(const TFound& Found) { return Found.KeepsInodes; }
    // The cores this process may run on (a container's or taskset's
    // affinity makes them fewer than the machine's); 0 when unknown.
    static unsigned Cores();
    // Whether the calling thread has read from a disk since it last asked. A
    // read that took long may only have waited for a core, as on few cores
    // it does.
    static bool ReadFromDiskSinceAsked();

private:
    static TReadEnd Open(const UniqueFd* Parent, const TParent& Facts, const std::string& Name,
                         TFound& Found, int& Error, bool& Pruned, UniqueFd& Opened);
};
