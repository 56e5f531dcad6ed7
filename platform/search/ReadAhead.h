#pragma once

// Read-ahead: while the walker lists one directory, worker threads open, read
// and order the directories below it, so that the search of a directory that
// was read ahead starts at once. A worker that has read a directory queues its
// subdirectories in turn, so the workers run many levels ahead of the walker:
// on a cold cache the walk is bound by the latency of directory reads, and
// workers only one level ahead were mostly still reading the very directory
// the walker waited for. Nothing of it shows outside the search: a search
// takes a result that is ready, waits (with the idle routine running every few
// milliseconds) for one that is being read, and reads for itself a directory
// that no worker has started.
//
// Bounded: names read ahead and not yet taken, with the jobs queued for their
// subdirectories, stay under kReadAheadMemoryCap. The descriptors read-ahead
// holds (a duplicate of each parent whose subdirectories are queued, the
// opened directories waiting to be taken) stay under a share of the search's
// budget; a directory whose descriptor would pass it is left to the search.
// Workers: the number of cores, at most 8, started with the first search and
// stopped when the last search closes.

#include "DescriptorCache.h"
#include "DirectoryReader.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

class TReadAheadJob;

// What a worker found where the walker would have looked.
struct TReadAheadResult {
    int Error = 0;       // the error of opening or reading, as the search would meet it
    bool Pruned = false; // a file system that is listed but not entered
    UniqueFd Fd;         // empty when given back for the budget
    dev_t Dev = 0;
    ino_t Ino = 0;
    TDirectoryReader Reader;
    // The jobs of the subdirectories, already queued, when ChildrenQueued;
    // otherwise the search queues them itself once it takes the result.
    bool ChildrenQueued = false;
    std::vector<std::shared_ptr<TReadAheadJob>> Children;
};

class TReadAheadJob {
public:
    TReadAheadJob(std::shared_ptr<const UniqueFd> Parent, dev_t ParentDevice, std::string Name);
    ~TReadAheadJob();
    TReadAheadJob(const TReadAheadJob&) = delete;
    TReadAheadJob& operator=(const TReadAheadJob&) = delete;

    // GUI thread: the result when a worker read it; false when none had
    // started, and then none will.
    bool Take(TReadAheadResult& Result);
    // GUI thread: the search it belongs to is closing. Drops what was read,
    // and what was read below it, without recursion however deep.
    void Cancel();

    // The subdirectory's real name, as its parent's reader gave it.
    const std::string& Name() const { return name_; }

private:
    friend class TReadAheadPool;
    enum class State { Queued, Running, Done, Abandoned };

    // Cancels this job alone; the jobs of its subdirectories, when it was
    // read, go to Pending.
    void CancelOne(std::vector<std::shared_ptr<TReadAheadJob>>& Pending);

    std::shared_ptr<const UniqueFd> parent_;
    dev_t parentDevice_;
    std::string name_;
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Queued;
    std::atomic<bool> cancelled_{false};
    TReadAheadResult result_;
    std::size_t bytes_ = 0;
    bool holdsFd_ = false;
};

// Queues the subdirectories of one directory, to be read before those queued
// earlier: the walker enters the newest directory's subdirectories first.
void ReadAhead(std::vector<std::shared_ptr<TReadAheadJob>> Jobs);
// Stops the workers and drops what they read; the next ReadAhead starts them
// again.
void StopReadAhead();
// How many descriptors read-ahead may hold; set from the search's budget.
void SetReadAheadDescriptorCap(std::size_t Cap);
// How many workers the next start has; 0 is the default.
void SetReadAheadWorkers(unsigned Count);
// A duplicate of the directory descriptor Fd for read-ahead jobs to open its
// subdirectories from. It counts against read-ahead's descriptors until the
// last job lets go of it; null when none is left.
std::shared_ptr<const UniqueFd> ShareWithReadAhead(int Fd);

constexpr std::size_t kReadAheadMemoryCap = 8u << 20;
