#pragma once

// The open searches, in the order they were opened. A search opened for the
// directory its predecessor stands on is that directory's child: it is opened
// relative to the parent's descriptor and takes its real name from the
// parent's entry, so respelled names are entered too. The paths of such a
// chain share one buffer: each search knows only how long its own path is.
//
// One chain per process; it belongs to the GUI thread, as the searches do,
// and debug builds assert that no other thread reaches it (SearchThread.h).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TPosixSearch;

struct TSearchChain {
    std::vector<TPosixSearch*> Open;
    // The directory part of the innermost chained search's path, drive letter
    // in lower case; every chained search's path is a prefix of it.
    std::string Path;

    static TSearchChain& Instance();

    // Takes Search out, wherever it stands (searches are mostly closed
    // innermost first); true when none is left open.
    bool Remove(const TPosixSearch* Search);
    // A child opened at Directory: only the new part is added, as the rest,
    // up to ParentLength, is the parent's path already.
    void Descend(std::size_t ParentLength, std::string_view Directory);
    // A search opened from the drive root starts the path anew.
    void Restart(std::string_view Directory);
};
