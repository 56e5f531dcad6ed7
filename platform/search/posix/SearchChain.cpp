/*
 * Keeps the list of open searches and edits their shared path in place, on the search thread only.
 */
#include "SearchChain.h"

#include "SearchThread.h"

#include <algorithm>

TSearchChain& TSearchChain::Instance()
{
    AssertSearchThread();
    static TSearchChain chain;
    return chain;
}

bool TSearchChain::Remove(const TPosixSearch* Search)
{
    if (!Open.empty() && Open.back() == Search) {
        Open.pop_back();
    } else {
        std::erase(Open, Search);
    }
    return Open.empty();
}

void TSearchChain::Descend(std::size_t ParentLength, std::string_view Directory)
{
    // With Path "c:\a\b", ParentLength 4 and Directory "C:\a\x", the cut leaves "c:\a" and the
    // append makes "c:\a\x".
    Path.resize(ParentLength);
    Path.append(Directory.substr(ParentLength));
}

void TSearchChain::Restart(std::string_view Directory)
{
    Path.assign(Directory);
    Path[0] = 'c';
}
