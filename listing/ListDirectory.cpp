#include "ListDirectory.h"

#include "FileSearch.h"
#include "MessagePump.h"
#include "SearchIdle.h"

#include <vector>

namespace {

bool IsDotOrDotDot(const std::string& Name)
{
    return Name == "." || Name == "..";
}

// One level of the walk: its open search, standing on the entry to handle
// next, and the length of the level's own directory line in the shared path.
struct Level {
    TSearchRec Search;
    std::size_t PrefixLength = 0;
    bool EntryPending = true;
};

// The levels from the top of the walk down, an explicit stack so that the depth
// of a tree is not limited by the machine's stack. Every way out, an error
// raised by List included, closes the searches from the deepest up.
class LevelStack {
public:
    LevelStack() = default;
    LevelStack(const LevelStack&) = delete;
    LevelStack& operator=(const LevelStack&) = delete;
    ~LevelStack()
    {
        while (!levels_.empty()) {
            levels_.pop_back();
        }
    }

    bool Empty() const { return levels_.empty(); }
    Level& Top() { return levels_.back(); }
    void Pop() { levels_.pop_back(); }

    // Starts the search of the directory whose line is Path, with Mask
    // appended for the call only; false when it does not start.
    bool Enter(std::string& Path, const std::string& Mask)
    {
        const std::size_t prefixLength = Path.size();
        levels_.emplace_back();
        Level& level = levels_.back();
        level.PrefixLength = prefixLength;
        Path += Mask;
        const int result = FindFirst(Path, faAnyFile, level.Search);
        Path.resize(prefixLength);
        if (result != 0) {
            levels_.pop_back();
            return false;
        }
        return true;
    }

private:
    std::vector<Level> levels_;
};

} // namespace

void ListDirectory(std::string Dir, std::string Mask, TStrings& List)
{
    if (Mask.empty()) {
        Mask = "*.*";
    }
    if (Dir.empty() || Dir.back() != '\\') {
        Dir += '\\';
    }
    // A search ordering a huge directory keeps the window live between slices.
    TScopedSearchIdle idle(ProcessMessages);
    // Dir is the one path buffer of the walk: each level appends its entry's
    // name to its own prefix and truncates back, as fts does, so a deep tree
    // costs memory in proportion to its depth, not to the square of it.
    std::string& path = Dir;
    LevelStack levels;
    if (!levels.Enter(path, Mask)) {
        return;
    }
    while (!levels.Empty()) {
        Level& level = levels.Top();
        if (!level.EntryPending && FindNext(level.Search) != 0) {
            FindClose(level.Search);
            levels.Pop();
            continue;
        }
        level.EntryPending = false;
        ProcessMessages();
        const TSearchRec& search = level.Search;
        path.resize(level.PrefixLength);
        path += search.Name;
        if ((search.Attr & faDirectory) == 0) {
            List.Add(path);
        } else if (!IsDotOrDotDot(search.Name)) {
            path += '\\';
            List.Add(path);
            levels.Enter(path, Mask);
        }
    }
}
