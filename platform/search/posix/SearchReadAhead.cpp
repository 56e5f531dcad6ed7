/*
 * Queues jobs for a directory's subdirectories and keeps them so the search can take or cancel
 * them later. Start builds fresh jobs; Continue adopts those a worker queued, or falls back to
 * Start. Both depend on one process-wide switch and the search's own wish.
 */
#include "SearchReadAhead.h"

#include "DescriptorCache.h"
#include "DirectoryReader.h"

#include <string>

namespace {

bool gReadAhead = true;

} // namespace

void SetSubdirectoriesReadAhead(bool On)
{
    gReadAhead = On;
}

bool TSearchReadAhead::Enabled() const
{
    return gReadAhead && wanted_;
}

void TSearchReadAhead::Start(TDirNode& Node, const TDirectoryReader& Reader,
                             const std::shared_ptr<const TWalkPlace>& Place)
{
    if (!Enabled()) {
        return;
    }
    if (Reader.Directories() == 0) {
        return;
    }
    // The cap is refreshed before ShareWithReadAhead asks for a duplicate, so it reflects what the
    // searches hold now.
    ShareBudget();
    int error = 0;
    const int fd = Node.Descriptor(error);
    if (fd < 0) {
        return;
    }
    const std::shared_ptr<const TReadAheadFd> parent = ShareWithReadAhead(fd);
    if (!parent) {
        return;
    }
    std::vector<std::shared_ptr<TReadAheadJob>> jobs =
        SubdirectoryJobs(Reader, parent, Node.Device(), Node.KeepsInodeNumbers(), Place);
    // Kept before the move below, after which jobs can no longer be relied on.
    jobs_.Keep(jobs);
    QueueReadAhead(std::move(jobs));
}

void TSearchReadAhead::Continue(TDirNode& Node, const TDirectoryReader& Reader,
                                TReadAheadResult& Result,
                                const std::shared_ptr<const TWalkPlace>& Place)
{
    if (!Result.ChildrenQueued || !Enabled()) {
        CancelAll(Result.Children);
        Start(Node, Reader, Place);
        return;
    }
    // A worker queued the subdirectories already.
    jobs_.Keep(Result.Children);
}

void TSearchReadAhead::ShareBudget()
{
    const std::size_t budget = DescriptorBudget();
    const std::size_t held = HeldDescriptors();
    // Unsigned, so the comparison prevents wrapping: budget 100 with 30 held leaves 70, with 120
    // held 0.
    SetReadAheadDescriptorCap(budget > held ? budget - held : 0);
}
