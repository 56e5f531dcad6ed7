#pragma once

// One open search over a POSIX directory: the directory read whole (in
// slices, with the idle routine between them) or taken from read-ahead, and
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
    TPosixSearch(std::shared_ptr<TDirNode> Node, std::size_t PathLength, std::string_view Mask);
    ~TPosixSearch() override;

    // The result read ahead for the entry this search stands on, if any; false
    // when the search must read it itself.
    bool TakeReadAhead(TReadAheadResult& Result) { return ahead_.Take(current_, Result); }
    // A directory read ahead becomes this search's own.
    int Adopt(TReadAheadResult Result);
    // Reads the whole directory, in slices with the idle routine between them.
    int Read();

    int Next(std::string& Name, int& Attr) override;

    // The node of the entry this search stands on, when Path (lower-case drive
    // letter and all) names it as a directory below this search's own path.
    std::shared_ptr<TDirNode> ChildAt(std::string_view Path, std::string_view ChainPath) const;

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
    // Declared after reader_: its names view reader_'s, so it goes first.
    TSearchReadAhead ahead_;
};
