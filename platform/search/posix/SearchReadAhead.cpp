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

bool TSearchReadAhead::Take(std::string_view Name, TReadAheadResult& Result)
{
    const auto job = jobs_.find(Name);
    if (job == jobs_.end()) {
        return false;
    }
    const std::shared_ptr<TReadAheadJob> taken = std::move(job->second);
    jobs_.erase(job);
    return taken->Take(Result);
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
    for (const auto& job : jobs) {
        jobs_.emplace(job->Name(), job);
    }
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
    for (auto& job : Result.Children) {
        const std::string_view name = job->Name();
        jobs_.emplace(name, std::move(job));
    }
}

void TSearchReadAhead::Release()
{
    CancelAll();
    jobs_.clear();
}

void TSearchReadAhead::CancelAll()
{
    for (auto& [name, job] : jobs_) {
        job->Cancel();
    }
}

void TSearchReadAhead::CancelAll(const std::vector<std::shared_ptr<TReadAheadJob>>& Jobs)
{
    for (const auto& job : Jobs) {
        job->Cancel();
    }
}

void TSearchReadAhead::ShareBudget()
{
    const std::size_t budget = DescriptorBudget();
    const std::size_t held = HeldDescriptors();
    SetReadAheadDescriptorCap(budget > held ? budget - held : 0);
}
