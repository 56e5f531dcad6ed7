#pragma once

// The paths searches are opened with, in the Windows form (FileSearch.h), and
// where they lead on this system.

#include <memory>
#include <string>
#include <string_view>

class TDirNode;

// A search's path cut in two; both parts view the path they were cut from.
struct TSearchPath {
    // Up to and including the last "\": "c:\Windows\" of "c:\Windows\*.*".
    std::string_view Directory;
    // What follows it: "*.*".
    std::string_view Mask;
};

// Cuts Path into its directory and its mask; false when it is not on drive C:
// or has no mask.
bool SplitSearchPath(const std::string& Path, TSearchPath& Parts);

// For a search that is not below an open one: every part of Directory taken
// as a real name, from the drive root.
std::shared_ptr<TDirNode> NodeFromRoot(std::string_view Directory);
