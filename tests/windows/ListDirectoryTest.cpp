#include "ListDirectory.h"

#include "Classes.h"
#include "WinTempTree.h"

#include <gtest/gtest.h>
#include <string>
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

// A directory A holding the file x.txt and the empty directory B, and a file
// y.log. Windows yields the names of a directory ignoring case, so B comes
// before x.txt here.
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
