#include "DirectoryReaderWin32.h"
#include "WinTempTree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

using wintree::TempTree;
using Entries = std::vector<std::pair<std::string, DWORD>>;

Entries AnsiListing(const std::string& Pattern)
{
    Entries found;
    WIN32_FIND_DATAA entry;
    const HANDLE find = ::FindFirstFileA(Pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        found.emplace_back(entry.cFileName, entry.dwFileAttributes);
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    return found;
}

Entries ReadListing(const std::wstring& Directory, const std::wstring& Mask)
{
    Entries found;
    for (const auto& entry : win32::ReadDirectory(Directory, Mask).Entries) {
        found.emplace_back(entry.Ansi, entry.Attributes);
    }
    return found;
}

class DirectoryReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.Dir("sub");
        for (const char* name : {"plain.txt", "Read.ME", "noext", "a", "b.", "x.txt.bak", "Ab.TXT",
                                 "\xf4\xe0\xe9\xeb.txt"}) {
            tree.File(std::string("sub\\") + name);
        }
        tree.File("sub\\hidden");
        tree.SetAttributes("sub\\hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        tree.Dir("sub\\Dir");
    }

    TempTree tree;
};

// Every mask the walker may be given matches as the system matches: the
// entries, their order, their spelling and attributes are those of the ANSI
// search.
TEST_F(DirectoryReaderTest, EntriesOrderAndMatchingAreTheSystemsOwn)
{
    for (const char* mask : {"*.*", "*", "*.txt", "*.", "?", "a*", "*.TXT", "??.*", "*.t?t"}) {
        const Entries system = AnsiListing(tree.In("sub\\") + mask);
        const Entries read = ReadListing(tree.InW(L"sub"), wintree::Wide(mask));
        EXPECT_EQ(read, system) << "mask " << mask;
    }
    EXPECT_EQ(AnsiListing(tree.In("sub\\*")).size(), 12u);
}

TEST_F(DirectoryReaderTest, AFailedOpenGivesTheSystemsErrorAndNoEntries)
{
    struct Case {
        std::wstring Directory;
        std::wstring Mask;
        std::string AnsiPattern;
    };
    const Case cases[] = {
        {tree.InW(L"missing"), L"*.*", tree.In("missing\\*.*")},
        {tree.InW(L"sub"), L"*.none", tree.In("sub\\*.none")},
        {tree.InW(L"sub\\plain.txt"), L"*.*", tree.In("sub\\plain.txt\\*.*")},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAA entry;
        const HANDLE find = ::FindFirstFileA(c.AnsiPattern.c_str(), &entry);
        ASSERT_EQ(find, INVALID_HANDLE_VALUE);
        const DWORD system = ::GetLastError();
        const win32::DirectoryRead read = win32::ReadDirectory(c.Directory, c.Mask);
        EXPECT_EQ(read.OpenError, system) << c.AnsiPattern;
        EXPECT_TRUE(read.Entries.empty());
    }
}

TEST_F(DirectoryReaderTest, AReadToItsEndEndsInNoMoreFiles)
{
    const win32::DirectoryRead read = win32::ReadDirectory(tree.InW(L"sub\\"), L"plain.txt");
    EXPECT_EQ(read.OpenError, 0u);
    EXPECT_EQ(read.EndError, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    ASSERT_EQ(read.Entries.size(), 1u);
    EXPECT_EQ(read.Entries[0].Name, L"plain.txt");
}

TEST_F(DirectoryReaderTest, ADirectoryPastMaxPathIsRead)
{
    std::wstring relative = L"sub";
    while (tree.InW(relative).size() < 1200) {
        relative += L"\\" + std::wstring(120, L'd');
        tree.DirW(relative);
    }
    tree.FileW(relative + L"\\deep.txt");
    const win32::DirectoryRead read = win32::ReadDirectory(tree.InW(relative), L"*.*");
    ASSERT_EQ(read.OpenError, 0u);
    std::vector<std::wstring> names;
    for (const auto& entry : read.Entries) {
        names.push_back(entry.Name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), L"deep.txt"), names.end());
}

} // namespace
