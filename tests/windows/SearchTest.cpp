/*
 * Holds FindFirst, FindNext and FindClose against the system's own search over one small folder.
 * Search runs the three as a caller would, and SystemListing gives the raw Windows result to
 * compare with. The fixture builds the folder anew for each test, with hidden, system, read-only
 * and directory entries for the attribute filter to act on.
 */
#include "FileSearch.h"
#include "WinTempTree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

using wintree::TempTree;
using Entries = std::vector<std::pair<std::string, int>>;

// A result of 0 means that the record holds an entry; any other value ends the loop. FindClose
// runs even when FindFirst failed, so a search that cannot start gives an empty list.
Entries Search(const std::string& Pattern, int Attr)
{
    Entries found;
    TSearchRec record;
    for (int result = FindFirst(Pattern, Attr, record); result == 0; result = FindNext(record)) {
        found.emplace_back(record.Name, record.Attr);
    }
    FindClose(record);
    return found;
}

// What the system itself yields, in its order.
Entries SystemListing(const std::string& Pattern)
{
    Entries found;
    WIN32_FIND_DATAA entry;
    const HANDLE find = ::FindFirstFileA(Pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        return found;
    }
    // FindFirstFileA has already filled in the first entry, so it is stored before asking for the
    // next.
    do {
        found.emplace_back(entry.cFileName, static_cast<int>(entry.dwFileAttributes));
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    return found;
}

class FileSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.Dir("sub");
        tree.File("sub\\plain.txt");
        tree.File("sub\\Hidden.txt");
        tree.SetAttributes("sub\\Hidden.txt", FILE_ATTRIBUTE_HIDDEN);
        tree.File("sub\\readonly");
        tree.SetAttributes("sub\\readonly", FILE_ATTRIBUTE_READONLY);
        tree.File("sub\\system.sys");
        tree.SetAttributes("sub\\system.sys", FILE_ATTRIBUTE_SYSTEM);
        tree.Dir("sub\\Dir");
        // "файл.txt" in code page 1251.
        tree.File("sub\\\xf4\xe0\xe9\xeb.txt");
    }

    TempTree tree;
};

TEST_F(FileSearchTest, NamesOrderAndAttributesAreTheSystemsOwnDotsIncluded)
{
    const Entries system = SystemListing(tree.In("sub\\*.*"));
    // Five files, the directory Dir, and the two dot entries.
    ASSERT_EQ(system.size(), 8u);
    EXPECT_EQ(Search(tree.In("sub\\*.*"), faAnyFile), system);
    EXPECT_EQ(system[0].first, ".");
    EXPECT_EQ(system[1].first, "..");
    EXPECT_NE(system[0].second & faDirectory, 0);
    EXPECT_NE(system[1].second & faDirectory, 0);
}

TEST_F(FileSearchTest, UnrequestedHiddenSystemAndDirectoryEntriesAreExcluded)
{
    // Only membership matters here, so the names are sorted. The order is by unsigned byte:
    // "Hidden.txt" comes before "plain.txt", and the name starting with \xf4 comes last.
    auto names = [](const Entries& Found) {
        std::vector<std::string> result;
        for (const auto& [name, attr] : Found) {
            result.push_back(name);
        }
        std::sort(result.begin(), result.end());
        return result;
    };
    using Names = std::vector<std::string>;
    // With no attribute requested, five of the eight entries drop out: Hidden.txt, system.sys, Dir
    // and both dots. The read-only file stays, as that attribute is not filtered on. The calls
    // below show that a requested attribute adds entries and does not narrow the result to them.
    EXPECT_EQ(names(Search(tree.In("sub\\*.*"), 0)),
              (Names{"plain.txt", "readonly", "\xf4\xe0\xe9\xeb.txt"}));
    EXPECT_EQ(names(Search(tree.In("sub\\*.*"), faHidden)),
              (Names{"Hidden.txt", "plain.txt", "readonly", "\xf4\xe0\xe9\xeb.txt"}));
    EXPECT_EQ(names(Search(tree.In("sub\\*.*"), faDirectory)),
              (Names{".", "..", "Dir", "plain.txt", "readonly", "\xf4\xe0\xe9\xeb.txt"}));
    EXPECT_EQ(names(Search(tree.In("sub\\*.txt"), faAnyFile)),
              (Names{"Hidden.txt", "plain.txt", "\xf4\xe0\xe9\xeb.txt"}));
}

TEST_F(FileSearchTest, ASearchThatCannotStartReportsTheSystemErrorClosed)
{
    TSearchRec record;
    EXPECT_EQ(FindFirst(tree.In("missing\\*.*"), faAnyFile, record), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(record.Handle, nullptr);
    // Must not be 0, or a loop like the one in Search would go on with no search open.
    EXPECT_NE(FindNext(record), 0);
    FindClose(record);
    FindClose(record);
}

TEST_F(FileSearchTest, TheEndOfTheEntriesIsNoMoreFiles)
{
    TSearchRec record;
    ASSERT_EQ(FindFirst(tree.In("sub\\plain.txt"), faAnyFile, record), 0);
    EXPECT_EQ(record.Name, "plain.txt");
    EXPECT_EQ(FindNext(record), ERROR_NO_MORE_FILES);
    FindClose(record);
    FindClose(record);
}

} // namespace
