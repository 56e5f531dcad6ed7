// The file search over POSIX directories: FindFirst's paths resolved to open
// directories, through the chain of open searches where a path leads below
// one, else from the drive root.

#include "DescriptorCache.h"
#include "PosixSearch.h"
#include "SearchChain.h"
#include "SearchPaths.h"
#include "SearchBackend.h"
#include "SearchOptions.h"
#include "SearchReadAhead.h"

#include <cerrno>

namespace {

// A walk starts: it runs with the options given for it.
void TakeIn(const TSearchOptions& Options)
{
    TDescriptorCache::Instance().SetBudget(Options.DescriptorBudget);
    SetSubdirectoriesReadAhead(Options.ReadAhead);
    SetReadAheadWorkers(Options.Readers);
    SetHungReadTimeout(Options.HungTimeout);
    SetDirectoryReaderIgnoresEntryTypes(Options.IgnoreEntryTypes);
}

// Decides whether a path continues the innermost open search or has to be resolved from the root.
// The chain's path is changed only after the directory has been read without error.
class TPosixSearchBackend final : public TSearchBackend {
public:
    std::unique_ptr<TOpenSearch> Open(const std::string& Path, int& Error) override
    {
        TSearchPath parts;
        if (!SplitSearchPath(Path, parts)) {
            Error = ENOENT;
            return nullptr;
        }
        const std::string_view directory = parts.Directory;

        TSearchChain& chain = TSearchChain::Instance();
        // Options are applied only while no search is open, so nested searches do not change the
        // budget or the worker settings under a walk.
        if (chain.Open.empty()) {
            TakeIn(SearchOptions());
            TDescriptorCache::Instance().WalkStarts();
        }
        std::shared_ptr<TDirNode> node;
        if (!chain.Open.empty()) {
            node = chain.Open.back()->ChildAt(directory, chain.Path);
        }
        const bool child = node != nullptr;
        if (!child) {
            node = NodeFromRoot(directory);
        }
        TReadAheadResult ahead;
        // This must come before the new search is built: its constructor appends it to chain.Open,
        // and back() would then no longer be the parent.
        const bool readAhead = child && chain.Open.back()->TakeReadAhead(ahead);
        std::shared_ptr<const TWalkPlace> place =
            child ? TWalkPlace::Child(chain.Open.back()->Place(), node->Name())
                  : TWalkPlace::Root(node->Name());
        auto search = std::make_unique<TPosixSearch>(std::move(node), directory.size(), parts.Mask,
                                                     std::move(place));
        // On an error the unique_ptr destroys the search, and its destructor takes it off the
        // chain again.
        Error = readAhead ? search->Adopt(std::move(ahead)) : search->Read();
        if (Error != 0) {
            return nullptr;
        }
        if (child) {
            // The new search is already last in Open, so its parent is at size - 2: with three
            // open, index 1.
            chain.Descend(chain.Open[chain.Open.size() - 2]->PathLength(), directory);
        } else {
            // Unchained searches return null from ChildAt. The loop reaches the new search too,
            // which is why its own flag is set afterwards.
            for (TPosixSearch* open : chain.Open) {
                open->SetChained(false);
            }
            chain.Restart(directory);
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
