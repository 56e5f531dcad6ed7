#pragma once

// One open search over a POSIX directory: the directory taken from read-ahead
// or read whole by a worker while the idle routine runs, and
// its entries handed out in order, respelled and filtered by the mask. Each
// search stands in the chain of open searches (SearchChain.h) from its
// opening to its end; like the chain it belongs to the GUI thread, and debug
// builds assert it (SearchThread.h).

#include "DirectoryReader.h"
#include "FileSearch.h"
#include "SearchReadAhead.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TDirNode;

class TPosixSearch final : public TOpenSearch {
public:
    // Place: where the directory comes in the walk, should it be read here;
    // one read ahead brings its own.
    TPosixSearch(std::shared_ptr<TDirNode> Node, std::size_t PathLength, std::string_view Mask,
                 std::shared_ptr<const TWalkPlace> Place);
    ~TPosixSearch() override;

    // The result read ahead for the entry this search stands on, if any; false
    // when the search must read it itself.
    bool TakeReadAhead(TReadAheadResult& Result) { return ahead_.Take(current_, Result); }
    // A directory read ahead becomes this search's own.
    int Adopt(TReadAheadResult Result);
    // Has a worker read the whole directory, and waits for it with the idle
    // routine running.
    int Read();

    int Next(std::string& Name, int& Attr) override;

    // The node of the entry this search stands on, when Path (lower-case drive
    // letter and all) names it as a directory below this search's own path.
    std::shared_ptr<TDirNode> ChildAt(std::string_view Path, std::string_view ChainPath) const;

    void SetChained(bool Chained) { chained_ = Chained; }
    const std::shared_ptr<const TWalkPlace>& Place() const { return place_; }
    std::size_t PathLength() const { return pathLength_; }

private:
    std::shared_ptr<TDirNode> node_;
    std::shared_ptr<const TWalkPlace> place_;
    std::size_t pathLength_;
    std::string mask_;
    bool matchAll_;
    TDirectoryReader reader_;
    std::string_view current_;
    bool onEntry_ = false;
    bool chained_ = false;
    // Declared after reader_: its names view reader_'s, so it goes first.
    TSearchReadAhead ahead_;
};
