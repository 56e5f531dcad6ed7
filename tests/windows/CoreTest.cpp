/*
 * Checks which bytes a saved listing puts on disk and what is thrown when the file cannot be
 * created. The file tests work in a TempTree of their own and compare what ReadBytes returns, or
 * the exception's text, with an expected string. One of them needs FirstWriter, a second process,
 * to hold the file meanwhile.
 */
#include "Errors.h"
#include "FileStream.h"
#include "LineList.h"
#include "SecondWriter.h"
#include "WinTempTree.h"

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

using wintree::ReadBytes;
using wintree::TempTree;

// "Привет" in code page 1251.
const std::string kHello = "\xcf\xf0\xe8\xe2\xe5\xf2";

TEST(ListingFile, EveryLineEndsInExactlyCrLfAndBytesPassUnchanged)
{
    TempTree tree;
    TStringList list;
    std::string expected;
    // An empty line, 8-bit names, and enough lines to pass through the
    // stream's buffer several times.
    for (int i = 0; i < 200000; ++i) {
        const std::string line = i == 1 ? "" : "c:\\" + kHello + "\\" + std::to_string(i);
        list.Add(line);
        expected += line + "\r\n";
    }
    list.SaveToFile(tree.In("out.txt"));
    const std::string written = ReadBytes(tree.In("out.txt"));
    // A stream in text mode would write "\r\r\n" for "\r\n", one byte more per line, 200000 in
    // all. Asserting the size first stops there, without printing both strings.
    ASSERT_EQ(written.size(), expected.size()) << "a line end was translated";
    EXPECT_EQ(written, expected);
}

TEST(ListingFile, AnExistingFileIsTruncatedAndAnEmptyListGivesZeroBytes)
{
    TempTree tree;
    tree.File("out.txt", std::string(100000, 'x'));
    TStringList list;
    list.Add("short");
    list.SaveToFile(tree.In("out.txt"));
    EXPECT_EQ(ReadBytes(tree.In("out.txt")), "short\r\n");
    TStringList().SaveToFile(tree.In("out.txt"));
    EXPECT_EQ(ReadBytes(tree.In("out.txt")), "");
}

TEST(ListingFile, ASaveWhileAnotherProcessWritesIsRefused)
{
    TempTree tree;
    const std::string name = tree.In("listing.txt");
    FirstWriter writer(name);
    // Without this wait the save could run before the child has opened the file, and would
    // succeed.
    ASSERT_TRUE(writer.WaitUntilWriting());

    TStringList second;
    second.Add("c:\\second");
    try {
        second.SaveToFile(name);
        FAIL() << "the second save went through";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + name + "\". " +
                                                 SysErrorMessage(ERROR_SHARING_VIOLATION));
    }
    ASSERT_EQ(writer.Finish(), 0);
    EXPECT_EQ(ReadBytes(name), FirstWriter::Listing());

    second.SaveToFile(name);
    EXPECT_EQ(ReadBytes(name), "c:\\second\r\n");
}

TEST(ListingFile, AnOpenStreamInThisProcessAlsoHoldsTheFile)
{
    TempTree tree;
    const std::string name = tree.In("listing.txt");
    TFileStream first(name);
    first.Write("c:\\first\r\n");
    EXPECT_THROW(TFileStream second(name), EFCreateError);
    // ReadBytes shares the file for reading only, so it cannot open it beside a writer.
    first.Close();
    EXPECT_EQ(ReadBytes(name), "c:\\first\r\n");
}

// The message names the full path, folded by the system, with its 8-bit bytes
// unchanged, and the system's own text without its period and line break.
TEST(ListingFile, MissingFolderNamesTheFullPathAndTheSystemText)
{
    TempTree tree;
    char previous[MAX_PATH + 1];
    ASSERT_NE(::GetCurrentDirectoryA(sizeof previous, previous), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryA(tree.Path().c_str()));
    TStringList list;
    list.Add("x");
    // Checked only after the current directory is restored: a failed assertion leaves the test at
    // once, and Windows does not remove a directory that is still a process's current one.
    std::string message;
    try {
        // Folds to kHello\out.txt under the tree. The kHello folder is never made, hence
        // ERROR_PATH_NOT_FOUND.
        list.SaveToFile(kHello + "\\.\\sub\\..\\out.txt");
    } catch (const EFCreateError& error) {
        message = error.what();
    }
    ::SetCurrentDirectoryA(previous);

    const std::string reason = SysErrorMessage(ERROR_PATH_NOT_FOUND);
    ASSERT_FALSE(reason.empty());
    EXPECT_NE(reason.back(), '.');
    EXPECT_GT(static_cast<unsigned char>(reason.back()), 32u);
    EXPECT_EQ(message,
              "Cannot create file \"" + tree.Path() + "\\" + kHello + "\\out.txt\". " + reason);
}

TEST(SysErrorMessage, ACodeWithoutTextGivesNothing)
{
    EXPECT_EQ(SysErrorMessage(0x2fff0000), "");
}

} // namespace
