#include "ListDirectory.h"

#include "AnsiNames.h"
#include "LineList.h"
#include "SearchBackend.h"
#include "SearchOptions.h"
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


Lines Sorted(Lines All)
{
    std::sort(All.begin(), All.end());
    return All;
}

// Folders whose names code page 1251 cannot spell, two of them spelled alike
// ("??"), each with a file inside: all entered by their real names and all
// listed, with the lines the ANSI search spells.
TEST(ListDirectory, NamesOutsideTheCodePageAreEnteredAndListed)
{
    TempTree tree;
    const std::wstring folders[] = {
        L"\u4e2d\u6587",        // 中文
        L"\u65e5\u672c",        // 日本, spelled as 中文 is
        L"\U0001F600 smile",    // an emoji
        L"\u041f\u0430\u043f\u043a\u0430", // Папка, in the code page
    };
    const std::string root = tree.Path() + "\\";
    Lines expected;
    int serial = 0;
    for (const std::wstring& folder : folders) {
        const std::string file = "inside-" + std::to_string(serial++) + ".txt";
        tree.DirW(folder);
        tree.FileW(folder + L"\\" + wintree::Wide(file));
        const std::string line = root + win32::AnsiName(folder) + "\\";
        expected.push_back(line);
        expected.push_back(line + file);
    }
    ASSERT_EQ(win32::AnsiName(folders[0]), "??");
    ASSERT_EQ(win32::AnsiName(folders[1]), "??");
    EXPECT_EQ(Sorted(Walk(tree.Path())), Sorted(expected));
}

// A chain of folders to about 3,000 characters of path, far past MAX_PATH (the
// ANSI search stops near 260; Wine's own limit is about 4,096 bytes), with a
// file at the bottom: every folder and the file are listed, in order.
TEST(ListDirectory, PathsPastMaxPathAreListedToTheBottom)
{
    TempTree tree;
    const std::string root = tree.Path() + "\\";
    Lines expected;
    std::wstring relative;
    std::string line = root;
    for (int level = 0; line.size() < 2800; ++level) {
        const std::string name = std::string(190, static_cast<char>('a' + level % 26)) +
                                 std::to_string(level);
        relative += (relative.empty() ? L"" : L"\\") + wintree::Wide(name);
        tree.DirW(relative);
        line += name + "\\";
        expected.push_back(line);
    }
    tree.FileW(relative + L"\\bottom.txt");
    expected.push_back(line + "bottom.txt");
    const Lines walked = Walk(tree.Path());
    EXPECT_EQ(walked, expected);
    EXPECT_GT(walked.back().size(), 2800u);
}

// A parent's line and mask name the child: the walk enters a directory by the
// spelling it was listed under, whether or not the name is spelled as stored.
TEST(ListDirectory, AMaskAppliesBelowNamesOutsideTheCodePage)
{
    TempTree tree;
    tree.DirW(L"\u4e2d.txt");
    tree.FileW(L"\u4e2d.txt\\a.txt");
    tree.FileW(L"\u4e2d.txt\\b.log");
    TStringList list;
    ListDirectory(tree.Path(), "*.txt", list);
    const std::string root = tree.Path() + "\\";
    EXPECT_EQ(list.Lines(), (Lines{root + "?.txt\\", root + "?.txt\\a.txt"}));
}

} // namespace
