// The knobs of SearchTesting.h, turned on the POSIX search's parts.

#include "SearchTesting.h"

#include "DescriptorCache.h"
#include "DirectoryReader.h"
#include "PosixReadAhead.h"
#include "SearchReadAhead.h"

std::size_t SetSearchDescriptorBudget(std::size_t Budget)
{
    return SetDescriptorBudget(Budget);
}

// The switch is read whenever a search starts or continues read-ahead, so turning it off does not
// itself cancel jobs already queued.
void SetSearchReadAhead(bool On)
{
    SetSubdirectoriesReadAhead(On);
}

void SetSearchReadAheadWorkers(unsigned Count)
{
    SetReadAheadWorkers(Count);
}

void SetSearchHungTimeout(std::chrono::milliseconds Timeout)
{
    SetHungReadTimeout(Timeout);
}

void SetSearchIgnoresEntryTypes(bool Ignore)
{
    SetDirectoryReaderIgnoresEntryTypes(Ignore);
}
