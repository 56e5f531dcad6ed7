/*
 * Puts plain functions in front of one shared read-ahead object and the budget it works under.
 * Building jobs and queueing them are separate calls, so a caller can still cancel jobs it has
 * built. Descriptors come back through the same object, as closes handed to its workers.
 */
#include "PosixReadAhead.h"

namespace {

TPosixReadAhead& ReadAhead()
{
    // The initialiser of a local static runs once even when threads race, so the closer is
    // installed before the first caller gets the object.
    static TPosixReadAhead& readAhead = [] () -> TPosixReadAhead& {
        UniqueFd::SetCloser(&CloseOnReader);
        return TPosixReadAhead::Instance();
    }();
    return readAhead;
}

} // namespace

bool CloseOnReader(int Fd)
{
    return ReadAhead().Pool().HandOverClose(Fd);
}

bool WaitForClosesOnReaders()
{
    return ReadAhead().Pool().WaitForCloses();
}

bool ShedReadAheadDescriptors()
{
    return ReadAhead().ShedDescriptors();
}

bool WaitForReadAheadDescriptors()
{
    return ReadAhead().WaitForFewerDescriptors();
}

std::vector<std::shared_ptr<TReadAheadJob>>
SubdirectoryJobs(const TDirectoryReader& Reader, const std::shared_ptr<const TReadAheadFd>& Parent,
                 dev_t Device, bool KeepsInodes, const std::shared_ptr<const TWalkPlace>& Place)
{
    return TPosixReadAhead::SubdirectoryJobs(Reader, Parent, {Device, KeepsInodes}, Place);
}

void QueueReadAhead(std::vector<std::shared_ptr<TReadAheadJob>> Jobs)
{
    ReadAhead().Submit(std::move(Jobs));
}

void StopReadAhead()
{
    ReadAhead().Stop();
}

void SetReadAheadDescriptorCap(std::size_t Cap)
{
    // The cap goes straight to the budget, without passing through ReadAhead() and its set-up.
    TReadAheadBudget::Instance().SetHandleCap(Cap);
}

void SetReadAheadWorkers(unsigned Count)
{
    ReadAhead().SetWorkers(Count);
}

std::shared_ptr<const TReadAheadFd> ShareWithReadAhead(int Fd)
{
    // Shared through a borrowed handle that must not close Fd.
    UniqueFd borrowed(Fd);
    std::shared_ptr<const TReadAheadFd> shared = ReadAhead().Share(borrowed);
    // Without this the destructor would close Fd, which the caller still owns.
    borrowed.Release();
    return shared;
}

TReadAheadCounts ReadAheadCounts()
{
    return ReadAhead().Counts();
}

void SetReadAheadMemoryCap(std::size_t Cap)
{
    TReadAheadBudget::Instance().SetMemoryCap(Cap);
}

void SetReadAheadSliceHook(std::function<void(const std::string& Name)> Hook)
{
    ReadAhead().SetSliceHook(std::move(Hook));
}
