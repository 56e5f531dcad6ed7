/*
 * Runs one open search: it reads a directory on a worker, or takes over one read ahead, then hands
 * out the names that match the mask. Both ways end in Adopt, which gives the descriptor to the
 * node and the listing to the reader. Each search stands in the shared chain from construction to
 * destruction, and the entry it last returned decides which path can be opened as its child.
 */
#include "PosixSearch.h"

#include "DescriptorCache.h"
#include "PosixReadAhead.h"
#include "SearchChain.h"
#include "SearchNames.h"
#include "SearchThread.h"

#include <cerrno>

using namespace search_names;

// Members are initialised in the order of their declaration, so matchAll_ has to be declared
// before ahead_, which is built from it.
TPosixSearch::TPosixSearch(std::shared_ptr<TDirNode> Node, std::size_t PathLength,
                           std::string_view Mask, std::shared_ptr<const TWalkPlace> Place)
    : node_(std::move(Node)), place_(std::move(Place)), pathLength_(PathLength), mask_(Mask),
      matchAll_(MatchesEverything(Mask)), ahead_(matchAll_)
{
    TSearchChain::Instance().Open.push_back(this);
}

TPosixSearch::~TPosixSearch()
{
    ahead_.CancelAll();
    if (TSearchChain::Instance().Remove(this)) {
        // The walk is over, or ended early: no worker outlives it. What this
        // search holds, and the directories above it, let go of their
        // descriptors first, for the workers to close.
        ahead_.Release();
        node_.reset();
        StopReadAhead();
    }
}

int TPosixSearch::Adopt(TReadAheadResult Result)
{
    if (Result.Pruned) {
        node_->MarkLost();
        return ENOENT;
    }
    if (Result.Error != 0) {
        return Result.Error;
    }
    node_->Adopt(std::move(Result.Fd), Result.Dev, Result.Ino, Result.KeepsInodes);
    if (Result.Place) {
        // The one place its subdirectories' jobs compare by.
        place_ = std::move(Result.Place);
    }
    TSearchReadAhead::ShareBudget();
    reader_ = std::move(Result.Reader);
    // An error after some entries were read does not fail the open: those entries are handed out
    // first, and Next reports the error after the last one.
    if (reader_.Empty() && reader_.Error() != 0) {
        TSearchReadAhead::CancelAll(Result.Children);
        return reader_.Error();
    }
    ahead_.Continue(*node_, reader_, Result, place_);
    return 0;
}

int TPosixSearch::Read()
{
    TDirNode* parent = node_->Parent().get();
    TDescriptorCache& cache = TDescriptorCache::Instance();
    for (;;) {
        TReadAheadFrom from;
        if (parent != nullptr) {
            int error = 0;
            // Descriptor reopens the parent if needed, so it has to succeed before the parent is
            // lent to the worker.
            if (parent->Descriptor(error) < 0) {
                return error;
            }
            from.Lent = cache.Lend(*parent);
            from.Parent.Device = parent->Device();
            from.Parent.KeepsInodes = parent->KeepsInodeNumbers();
        }
        TReadAheadResult result = ReadOnReader(std::move(from), node_->Name(), place_);
        // The loan ends on every outcome, before the result is adopted or room is made for another
        // try.
        if (parent != nullptr) {
            cache.Return(*parent, std::move(result.Lent));
        }
        if (!result.OutOfDescriptors) {
            return Adopt(std::move(result));
        }
        if (!cache.MakeRoom(parent, result.ReadAheadDescriptors)) {
            return result.Error;
        }
        TSearchReadAhead::ShareBudget();
    }
}

int TPosixSearch::Next(std::string& Name, int& Attr)
{
    AssertSearchThread();
    std::string_view real;
    bool directory = false;
    while (!node_->Lost() && reader_.Next(real, directory)) {
        Name.assign(real);
        for (char& byte : Name) {
            byte = Respell(byte);
        }
        // The mask is matched against the respelled name, while current_ keeps the real one for
        // opening a child.
        if (!matchAll_ && !MatchesMask(Name, mask_)) {
            continue;
        }
        current_ = real;
        onEntry_ = true;
        // A leading dot hides an entry, so ".git" gets faHidden, but "." and ".." do not.
        const bool hidden = real.front() == '.' && !IsDotOrDotDot(real);
        Attr = (directory ? faDirectory : 0) | (hidden ? faHidden : 0);
        return 0;
    }
    onEntry_ = false;
    return reader_.Error() != 0 ? reader_.Error() : ENOENT;
}

std::shared_ptr<TDirNode> TPosixSearch::ChildAt(std::string_view Path,
                                                std::string_view ChainPath) const
{
    // Path must be this search's directory, the current entry and a final backslash: for "C:\" and
    // the entry "src", "C:\src\" has 3 + 3 + 1 = 7 characters. The size test comes first and keeps
    // the later substr within range. The first character is left out of the comparison with the
    // chain's path.
    if (!chained_ || !onEntry_ || Path.size() != pathLength_ + current_.size() + 1 ||
        Path.back() != '\\' ||
        Path.compare(1, pathLength_ - 1, ChainPath, 1, pathLength_ - 1) != 0 ||
        !IsSpellingOf(current_, Path.substr(pathLength_, current_.size()))) {
        return nullptr;
    }
    return std::make_shared<TDirNode>(node_, std::string(current_));
}
