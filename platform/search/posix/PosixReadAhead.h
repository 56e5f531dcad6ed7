#pragma once

// Read-ahead (readahead/ReadAhead.h) over POSIX directories, under the names
// the POSIX search uses: a job's handle is a descriptor, counted against
// what the searches leave of the descriptor budget they share with it.

#include "PosixDirectories.h"
#include "ReadAhead.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using TPosixReadAhead = TReadAhead<TPosixDirectories>;
using TReadAheadJob = TReadAheadJobOf<TPosixDirectories>;
using TReadAheadResult = TReadAheadResultOf<TPosixDirectories>;
using TReadAheadFrom = TReadAheadFromOf<TPosixDirectories>;
using TReadAheadFd = TReadAheadHandle<TPosixDirectories>;
using TReadAheadParent = TPosixDirectories::TParent;

// GUI thread: opens Path below From on a worker, and waits for it: the
// directory's descriptor and identity, or the error. For the descriptor
// cache's reopens, which Path may join several levels for.
inline TReadAheadResult OpenOnReader(TReadAheadFrom From, std::string Path)
{
    return TPosixReadAhead::OpenOnReader(std::move(From), std::move(Path));
}
// GUI thread: reads the directory Name below From on a worker, and waits for
// it; the result keeps its descriptor.
inline TReadAheadResult ReadOnReader(TReadAheadFrom From, std::string Name,
                                     std::shared_ptr<const TWalkPlace> Place)
{
    return TPosixReadAhead::ReadOnReader(std::move(From), std::move(Name), std::move(Place));
}

// Closes Fd on a worker, when called on another thread while workers run, so
// that the window's thread never waits on a share's close either; false when
// the caller is to close it itself.
bool CloseOnReader(int Fd);
// Waits, with the idle routine running, until every close handed to the
// workers is done; false when none was pending.
bool WaitForClosesOnReaders();
// The jobs still queued let go of their parents' descriptors; false when none
// held one.
bool ShedReadAheadDescriptors();
// Waits until read-ahead holds fewer descriptors than now; false when it holds
// none or no worker is at work.
bool WaitForReadAheadDescriptors();

// A job for each subdirectory Reader lists, opened from Parent (on Device,
// keeping inode numbers or not), each at its place below Place.
std::vector<std::shared_ptr<TReadAheadJob>>
SubdirectoryJobs(const TDirectoryReader& Reader, const std::shared_ptr<const TReadAheadFd>& Parent,
                 dev_t Device, bool KeepsInodes, const std::shared_ptr<const TWalkPlace>& Place);
// Queues the subdirectories of one directory, to be read in walk order.
void QueueReadAhead(std::vector<std::shared_ptr<TReadAheadJob>> Jobs);
// Stops the workers and drops what they read; the next QueueReadAhead starts
// them again.
void StopReadAhead();
// How many descriptors read-ahead may hold: what the searches leave of the
// budget they share.
void SetReadAheadDescriptorCap(std::size_t Cap);
// How many workers the next start has; 0 is the default.
void SetReadAheadWorkers(unsigned Count);
// The descriptor Fd duplicated for read-ahead jobs to open subdirectories
// from; null when read-ahead's share of descriptors is used up.
std::shared_ptr<const TReadAheadFd> ShareWithReadAhead(int Fd);

// For tests: what read-ahead holds now, a smaller memory cap (0 restores
// kReadAheadMemoryCap), and a call a worker makes after every slice it reads
// (empty: none).
TReadAheadCounts ReadAheadCounts();
void SetReadAheadMemoryCap(std::size_t Cap);
void SetReadAheadSliceHook(std::function<void(const std::string& Name)> Hook);
