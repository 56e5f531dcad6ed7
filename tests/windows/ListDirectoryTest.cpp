#include "ListDirectory.h"

#include "LineList.h"
#include "SearchTesting.h"
#include "WinTempTree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

using wintree::TempTree;
using Lines = std::vector<std::string>;

Lines Walk(const std::string& Dir)
{
    TStringList list;
    ListDirectory(Dir, "", list);
    return list.Lines();
}

// The system's search, with each directory's entries yielded in the order of
// a list of names, to play a file system that orders them that way.
class TOrderedSearch final : public TSearchBackend {
public:
    explicit TOrderedSearch(std::vector<std::string> Order) : order_(std::move(Order)) {}

    std::unique_ptr<TOpenSearch> Open(const std::string& Path, int& Error) override
    {
        auto real = SystemSearchBackend().Open(Path, Error);
        if (!real) {
            return nullptr;
        }
        Entries entries;
        std::string name;
        int attr = 0;
        while (real->Next(name, attr) == 0) {
            entries.emplace_back(name, attr);
        }
        std::stable_sort(entries.begin(), entries.end(), [this](const auto& A, const auto& B) {
            return Rank(A.first) < Rank(B.first);
        });
        return std::make_unique<Replay>(std::move(entries));
    }

private:
    using Entries = std::vector<std::pair<std::string, int>>;

    class Replay final : public TOpenSearch {
    public:
        explicit Replay(Entries All) : entries_(std::move(All)) {}
        int Next(std::string& Name, int& Attr) override
        {
            if (next_ == entries_.size()) {
                return ERROR_NO_MORE_FILES;
            }
            Name = entries_[next_].first;
            Attr = entries_[next_].second;
            ++next_;
            return 0;
        }

    private:
        Entries entries_;
        std::size_t next_ = 0;
    };

    std::size_t Rank(const std::string& Name) const
    {
        return static_cast<std::size_t>(std::find(order_.begin(), order_.end(), Name) -
                                        order_.begin());
    }

    std::vector<std::string> order_;
};

// A directory A holding the file x.txt and the empty directory B, and a file
// y.log, the file system yielding A before y.log and x.txt before B.
TEST(ListDirectory, WorkedExample)
{
    TempTree tree;
    tree.Dir("A");
    tree.File("A\\x.txt");
    tree.Dir("A\\B");
    tree.File("y.log");
    TOrderedSearch ordered({".", "..", "A", "y.log", "x.txt", "B"});
    TScopedSearchBackend use(ordered);
    const std::string root = tree.Path() + "\\";
    EXPECT_EQ(Walk(tree.Path()),
              (Lines{root + "A\\", root + "A\\x.txt", root + "A\\B\\", root + "y.log"}));
}

// The same tree as the system yields it: Windows orders a directory's names
// ignoring case, so B comes before x.txt.
TEST(ListDirectory, WorkedExampleInTheOrderTheSystemYields)
{
    TempTree tree;
    tree.Dir("A");
    tree.File("A\\x.txt");
    tree.Dir("A\\B");
    tree.File("y.log");
    const std::string root = tree.Path() + "\\";
    const Lines expected{root + "A\\", root + "A\\B\\", root + "A\\x.txt", root + "y.log"};
    EXPECT_EQ(Walk(tree.Path()), expected);
    EXPECT_EQ(Walk(root), expected) << "a Dir ending in \\ gets no second one";
}

TEST(ListDirectory, HiddenSystemAndReadOnlyEntriesAreListedAndEntered)
{
    TempTree tree;
    tree.Dir(".cache");
    tree.File(".cache\\data");
    tree.SetAttributes(".cache", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    tree.File("locked");
    tree.SetAttributes("locked", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    const std::string root = tree.Path() + "\\";
    EXPECT_EQ(Walk(tree.Path()),
              (Lines{root + ".cache\\", root + ".cache\\data", root + "locked"}));
}

} // namespace
