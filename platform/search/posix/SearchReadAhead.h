#pragma once

// What one search hands to read-ahead (ReadAhead.h) and takes back from it:
// the subdirectories of its directory, by real name, read by the workers
// while the walker lists the directory, until the search enters them or
// closes. Like the search that owns it, it belongs to the GUI thread; the
// workers see only the jobs.

#include "PosixReadAhead.h"
#include "SubdirectoryJobs.h"

#include <memory>
#include <string_view>
#include <vector>

class TDirectoryReader;
class TDirNode;

class TSearchReadAhead {
public:
    // Wanted: whether the search enters its subdirectories at all; one whose
    // mask does not match everything has none read ahead.
    explicit TSearchReadAhead(bool Wanted) : wanted_(Wanted) {}
    ~TSearchReadAhead() = default;
    TSearchReadAhead(const TSearchReadAhead&) = delete;
    TSearchReadAhead& operator=(const TSearchReadAhead&) = delete;

    // The result read ahead for the subdirectory Name, if any; false when the
    // search must read it itself.
    bool Take(std::string_view Name, TReadAheadResult& Result) { return jobs_.Take(Name, Result); }

    // Hands the subdirectories Reader lists to the workers, with a duplicate
    // of Node's descriptor to open them from, each at its place below Place.
    // The names stay Reader's.
    void Start(TDirNode& Node, const TDirectoryReader& Reader,
               const std::shared_ptr<const TWalkPlace>& Place);

    // For a directory that was read ahead itself (Result taken with Take):
    // keeps the jobs a worker queued for its subdirectories already, or
    // cancels them and starts afresh.
    void Continue(TDirNode& Node, const TDirectoryReader& Reader, TReadAheadResult& Result,
                  const std::shared_ptr<const TWalkPlace>& Place);

    // Cancels every job not yet taken; cancelling twice does nothing more.
    void CancelAll() { jobs_.CancelAll(); }
    // Lets go of the jobs, cancelled first.
    void Release() { jobs_.Release(); }

    static void CancelAll(const std::vector<std::shared_ptr<TReadAheadJob>>& Jobs)
    {
        TSubdirectoryJobs<TPosixDirectories>::CancelAll(Jobs);
    }

    // Read-ahead and the searches draw from one budget: read-ahead may hold
    // what the searches leave of it. A result gives its descriptor back, so
    // the searches' share stays small while workers run ahead.
    static void ShareBudget();

private:
    bool Enabled() const;

    bool wanted_;
    TSubdirectoryJobs<TPosixDirectories> jobs_;
};

// Turns read-ahead on (the default) or off for the searches opened from now on.
void SetSubdirectoriesReadAhead(bool On);
