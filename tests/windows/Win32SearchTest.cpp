#include "Win32Search.h"
#include "WinTempTree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using wintree::TempTree;

TEST(Win32Search, PathsFromTheCodePageAreMadeFullInTheLongForm)
{
    struct Case {
        const char* Ansi;
        const wchar_t* Long;
    };
    const Case cases[] = {
        {"c:\\", L"\\\\?\\c:\\"},
        {"c:\\Windows\\", L"\\\\?\\c:\\Windows\\"},
        {"c:\\a\\..\\b\\.\\", L"\\\\?\\c:\\b\\"},
        {"c:\\\xcf\xf0\xe8\xe2\xe5\xf2\\", L"\\\\?\\c:\\\u041f\u0440\u0438\u0432\u0435\u0442\\"},
        {"\\\\server\\share\\folder\\", L"\\\\?\\UNC\\server\\share\\folder\\"},
        {"\\\\?\\c:\\as\\given\\", L"\\\\?\\c:\\as\\given\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32::LongPathOf(c.Ansi), c.Long) << c.Ansi;
    }
    const win32::SearchTarget target = win32::ConvertedTarget("c:\\x\\*.");
    EXPECT_EQ(target.Directory, L"\\\\?\\c:\\x\\");
    EXPECT_EQ(target.AnsiDirectory, "c:\\x\\");
    EXPECT_EQ(target.Mask, L"*.") << "a mask keeps its trailing dot";
}

// Only the entry the innermost search stands on is opened by its real name;
// the same spelling anywhere else is a path of the code page.
TEST(Win32Search, AChildIsTheCurrentEntryOfTheInnermostSearch)
{
    TempTree tree;
    tree.DirW(L"\u4e2d\u6587");
    tree.FileW(L"\u4e2d\u6587\\inside.txt");
    win32::Win32SearchBackend backend;
    const std::string root = tree.Path() + "\\";
    int error = 0;
    auto parent = backend.Open(root + "*.*", error);
    ASSERT_NE(parent, nullptr) << error;
    EXPECT_EQ(backend.Resolve(root + "??\\*.*").Directory, win32::LongPathOf(root + "??\\"))
        << "before the first entry nothing is a child";
    std::string name;
    int attr = 0;
    while (parent->Next(name, attr) == 0 && name != "??") {
    }
    ASSERT_EQ(name, "??");
    const win32::SearchTarget child = backend.Resolve(root + "??\\*.*");
    EXPECT_EQ(child.Directory, tree.InW(L"\u4e2d\u6587\\"));
    EXPECT_EQ(child.AnsiDirectory, root + "??\\");
    EXPECT_EQ(child.Mask, L"*.*");
    EXPECT_EQ(backend.Resolve(root + "??\\deeper\\*.*").AnsiDirectory, root + "??\\deeper\\");
    EXPECT_EQ(backend.Resolve(root + "??\\deeper\\*.*").Directory,
              win32::LongPathOf(root + "??\\deeper\\"));

    auto opened = backend.Open(root + "??\\*.*", error);
    ASSERT_NE(opened, nullptr) << error;
    std::vector<std::string> names;
    while (opened->Next(name, attr) == 0) {
        names.push_back(name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "inside.txt"), names.end());
    opened.reset();
    EXPECT_EQ(backend.Resolve(root + "??\\*.*").Directory, child.Directory)
        << "once the child is closed, the parent is the innermost again";
}

} // namespace
