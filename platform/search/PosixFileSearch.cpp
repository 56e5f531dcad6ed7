// The file search over POSIX directories: FindFirst's paths resolved to open
// directories, and the entries of each handed out in order.

#include "DescriptorCache.h"
#include "DirectoryReader.h"
#include "FileSearch.h"
#include "ReadAhead.h"
#include "SearchIdle.h"
#include "SearchNames.h"
#include "SearchTesting.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using namespace search_names;

bool gReadAhead = true;

std::string DriveRoot()
{
    const char* configured = std::getenv("TRELVIK_DRIVE_C");
    return configured != nullptr && *configured != '\0' ? configured : "/";
}

class TPosixSearch;

// The open searches, in the order they were opened. A search opened for the
// directory its predecessor stands on is that directory's child: it is opened
// relative to the parent's descriptor and takes its real name from the
// parent's entry, so respelled names are entered too. The paths of such a
// chain share one buffer: each search knows only how long its own path is.
struct TSearchChain {
    std::vector<TPosixSearch*> Open;
    // The directory part of the innermost chained search's path, drive letter
    // in lower case; every chained search's path is a prefix of it.
    std::string Path;

    static TSearchChain& Instance()
    {
        static TSearchChain chain;
        return chain;
    }
};

class TPosixSearch final : public TOpenSearch {
public:
    TPosixSearch(std::shared_ptr<TDirNode> Node, std::size_t PathLength, std::string_view Mask)
        : node_(std::move(Node)), pathLength_(PathLength), mask_(Mask),
          matchAll_(MatchesEverything(Mask))
    {
        TSearchChain::Instance().Open.push_back(this);
    }

    ~TPosixSearch() override
    {
        for (auto& [name, job] : ahead_) {
            job->Cancel();
        }
        auto& open = TSearchChain::Instance().Open;
        if (!open.empty() && open.back() == this) {
            open.pop_back();
        } else {
            std::erase(open, this);
        }
        if (open.empty()) {
            // The walk is over, or ended early: no worker outlives it.
            StopReadAhead();
        }
    }

    // The result read ahead for the entry this search stands on, if any; false
    // when the search must read it itself.
    bool TakeReadAhead(TReadAheadResult& Result)
    {
        const auto job = ahead_.find(current_);
        if (job == ahead_.end()) {
            return false;
        }
        const std::shared_ptr<TReadAheadJob> taken = std::move(job->second);
        ahead_.erase(job);
        return taken->Take(Result);
    }

    // A directory read ahead becomes this search's own.
    int Adopt(TReadAheadResult Result)
    {
        if (Result.Pruned) {
            node_->MarkLost();
            return ENOENT;
        }
        if (Result.Error != 0) {
            return Result.Error;
        }
        node_->Adopt(std::move(Result.Fd), Result.Dev, Result.Ino);
        ShareBudgetWithReadAhead();
        reader_ = std::move(Result.Reader);
        if (reader_.Empty() && reader_.Error() != 0) {
            CancelAll(Result.Children);
            return reader_.Error();
        }
        if (!Result.ChildrenQueued || !gReadAhead || !matchAll_) {
            CancelAll(Result.Children);
            ReadSubdirectoriesAhead();
            return 0;
        }
        // A worker queued the subdirectories already.
        for (auto& job : Result.Children) {
            const std::string_view name = job->Name();
            ahead_.emplace(name, std::move(job));
        }
        return 0;
    }

    static void CancelAll(const std::vector<std::shared_ptr<TReadAheadJob>>& Jobs)
    {
        for (const auto& job : Jobs) {
            job->Cancel();
        }
    }

    // Hands the subdirectories to the workers, with a duplicate of this
    // directory's descriptor to open them from.
    void ReadSubdirectoriesAhead()
    {
        if (!gReadAhead || !matchAll_) {
            return;
        }
        std::vector<std::string_view> names;
        reader_.ForEachDirectory([&names](std::string_view Name) { names.push_back(Name); });
        if (names.empty()) {
            return;
        }
        ShareBudgetWithReadAhead();
        int error = 0;
        const int fd = node_->Descriptor(error);
        if (fd < 0) {
            return;
        }
        const std::shared_ptr<const TReadAheadFd> parent = ShareWithReadAhead(fd);
        if (!parent) {
            return;
        }
        std::vector<std::shared_ptr<TReadAheadJob>> jobs;
        for (const std::string_view name : names) {
            auto job = std::make_shared<TReadAheadJob>(parent, node_->Device(),
                                                       node_->KeepsInodeNumbers(), std::string(name));
            ahead_.emplace(name, job);
            jobs.push_back(std::move(job));
        }
        ReadAhead(std::move(jobs));
    }

    // Read-ahead and the searches draw from one budget: read-ahead may hold
    // what the searches leave of it. A result gives its descriptor back, so
    // the searches' share stays small while workers run ahead.
    static void ShareBudgetWithReadAhead()
    {
        const std::size_t budget = DescriptorBudget();
        const std::size_t held = HeldDescriptors();
        SetReadAheadDescriptorCap(budget > held ? budget - held : 0);
    }

    // Reads the whole directory, in slices with the idle routine between them.
    int Read()
    {
        int error = 0;
        int fd = node_->Descriptor(error);
        if (fd < 0) {
            return error;
        }
        node_->Pin(true);
        while (!reader_.ReadSlice(fd)) {
            SearchIdle();
        }
        node_->Pin(false);
        if (reader_.Empty() && reader_.Error() != 0) {
            return reader_.Error();
        }
        ReadSubdirectoriesAhead();
        return 0;
    }

    int Next(std::string& Name, int& Attr) override
    {
        std::string_view real;
        bool directory = false;
        while (!node_->Lost() && reader_.Next(real, directory)) {
            Name.assign(real);
            for (char& byte : Name) {
                byte = Respell(byte);
            }
            if (!matchAll_ && !MatchesMask(Name, mask_)) {
                continue;
            }
            current_ = real;
            onEntry_ = true;
            const bool hidden = real.front() == '.' && !IsDotOrDotDot(real);
            Attr = (directory ? faDirectory : 0) | (hidden ? faHidden : 0);
            return 0;
        }
        onEntry_ = false;
        return reader_.Error() != 0 ? reader_.Error() : ENOENT;
    }

    // The node of the entry this search stands on, when Path (lower-case drive
    // letter and all) names it as a directory below this search's own path.
    std::shared_ptr<TDirNode> ChildAt(std::string_view Path, std::string_view ChainPath) const
    {
        if (!chained_ || !onEntry_ || Path.size() != pathLength_ + current_.size() + 1 ||
            Path.back() != '\\' ||
            Path.compare(1, pathLength_ - 1, ChainPath, 1, pathLength_ - 1) != 0 ||
            !IsSpellingOf(current_, Path.substr(pathLength_, current_.size()))) {
            return nullptr;
        }
        return std::make_shared<TDirNode>(node_, std::string(current_));
    }

    void SetChained(bool Chained) { chained_ = Chained; }
    std::size_t PathLength() const { return pathLength_; }

private:
    std::shared_ptr<TDirNode> node_;
    std::size_t pathLength_;
    std::string mask_;
    bool matchAll_;
    TDirectoryReader reader_;
    std::string_view current_;
    bool onEntry_ = false;
    bool chained_ = false;
    std::unordered_map<std::string_view, std::shared_ptr<TReadAheadJob>> ahead_;
};

// For a search that is not below an open one: every part of the path taken as
// a real name, from the drive root.
std::shared_ptr<TDirNode> NodeFromRoot(std::string_view Directory)
{
    auto node = std::make_shared<TDirNode>(DriveRoot());
    std::string_view rest = Directory.substr(2);
    while (!rest.empty()) {
        const std::size_t separator = rest.find('\\');
        const std::string_view part = rest.substr(0, separator);
        if (!part.empty()) {
            node = std::make_shared<TDirNode>(node, std::string(part));
        }
        rest =
            separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    }
    return node;
}

class TPosixSearchBackend final : public TSearchBackend {
public:
    std::unique_ptr<TOpenSearch> Open(const std::string& Path, int& Error) override
    {
        const bool driveC =
            Path.size() >= 2 && (Path[0] == 'c' || Path[0] == 'C') && Path[1] == ':';
        const std::size_t lastSeparator = Path.rfind('\\');
        const std::size_t maskStart = lastSeparator == std::string::npos ? 2 : lastSeparator + 1;
        if (!driveC || maskStart == Path.size()) {
            Error = ENOENT;
            return nullptr;
        }
        const std::string_view directory(Path.data(), maskStart);
        const std::string_view mask(Path.data() + maskStart, Path.size() - maskStart);

        TSearchChain& chain = TSearchChain::Instance();
        std::shared_ptr<TDirNode> node;
        if (!chain.Open.empty()) {
            node = chain.Open.back()->ChildAt(directory, chain.Path);
        }
        const bool child = node != nullptr;
        if (!child) {
            node = NodeFromRoot(directory);
        }
        TReadAheadResult ahead;
        const bool readAhead = child && chain.Open.back()->TakeReadAhead(ahead);
        auto search = std::make_unique<TPosixSearch>(std::move(node), directory.size(), mask);
        Error = readAhead ? search->Adopt(std::move(ahead)) : search->Read();
        if (Error != 0) {
            return nullptr;
        }
        if (child) {
            // Only the new part: the rest is the parent's path already.
            const std::size_t parentLength = chain.Open[chain.Open.size() - 2]->PathLength();
            chain.Path.resize(parentLength);
            chain.Path.append(directory.substr(parentLength));
        } else {
            for (TPosixSearch* open : chain.Open) {
                open->SetChained(false);
            }
            chain.Path.assign(directory);
            chain.Path[0] = 'c';
        }
        search->SetChained(true);
        return search;
    }
};

} // namespace

TSearchBackend& SystemSearchBackend()
{
    static TPosixSearchBackend backend;
    return backend;
}

std::size_t SetSearchDescriptorBudget(std::size_t Budget)
{
    return SetDescriptorBudget(Budget);
}

void SetSearchReadAhead(bool On)
{
    gReadAhead = On;
}

void SetSearchReadAheadWorkers(unsigned Count)
{
    SetReadAheadWorkers(Count);
}

void SetSearchIgnoresEntryTypes(bool Ignore)
{
    SetDirectoryReaderIgnoresEntryTypes(Ignore);
}
