/*
 * Turns a search path on drive C: into a chain of directory nodes. SplitSearchPath checks the
 * drive and cuts off the mask; NodeFromRoot walks a directory part from the drive root, linking
 * each name's node to its parent.
 */
#include "SearchPaths.h"

#include "DescriptorCache.h"

#include <cstdlib>

namespace {

// Drive C: is the directory TRELVIK_DRIVE_C names, or "/" when it is unset or
// empty.
std::string DriveRoot()
{
    const char* configured = std::getenv("TRELVIK_DRIVE_C");
    return configured != nullptr && *configured != '\0' ? configured : "/";
}

} // namespace

bool SplitSearchPath(const std::string& Path, TSearchPath& Parts)
{
    const bool driveC = Path.size() >= 2 && (Path[0] == 'c' || Path[0] == 'C') && Path[1] == ':';
    const std::size_t lastSeparator = Path.rfind('\\');
    // With no "\" the mask follows the drive: "c:*.txt" gives "c:" and "*.txt". "c:\Windows\"
    // leaves nothing after the cut and is refused.
    const std::size_t maskStart = lastSeparator == std::string::npos ? 2 : lastSeparator + 1;
    if (!driveC || maskStart == Path.size()) {
        return false;
    }
    Parts.Directory = std::string_view(Path.data(), maskStart);
    Parts.Mask = std::string_view(Path.data() + maskStart, Path.size() - maskStart);
    return true;
}

std::shared_ptr<TDirNode> NodeFromRoot(std::string_view Directory)
{
    auto node = std::make_shared<TDirNode>(DriveRoot());
    // Drops the drive unchecked; Directory must hold at least two characters, or substr throws.
    std::string_view rest = Directory.substr(2);
    while (!rest.empty()) {
        const std::size_t separator = rest.find('\\');
        const std::string_view part = rest.substr(0, separator);
        // Leading, doubled and trailing separators add no node: "c:\a\\b\" gives the root, a, b.
        if (!part.empty()) {
            node = std::make_shared<TDirNode>(node, std::string(part));
        }
        rest =
            separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    }
    return node;
}
