#include "AnsiNames.h"
#include "DirectoryReaderWin32.h"
#include "WinTempTree.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using wintree::TempTree;

std::string Hex(const std::string& Bytes)
{
    std::ostringstream hex;
    hex << std::hex;
    for (const char byte : Bytes) {
        hex << static_cast<unsigned>(static_cast<unsigned char>(byte)) << ' ';
    }
    return hex.str();
}

// The one name other than "." and ".." that FindFirstFileA gives in Folder.
std::string OnlyAnsiName(const std::string& Folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const HANDLE find = ::FindFirstFileA((Folder + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        return std::string("<no search: ").append(std::to_string(::GetLastError())).append(">");
    }
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    return names.size() == 1 ? names.front()
                             : std::string("<").append(std::to_string(names.size())).append(" names>");
}

// Names in and out of code page 1251 (the tests run in the Russian locale),
// with letters the system may give a best-fit spelling for.
const std::wstring kNames[] = {
    L"\u0444\u0430\u0439\u043b.txt",       // файл.txt, in the code page
    L"\u0401\u0436 \u2116 \u20ac \u2013", // Ёж № € –, in the code page
    L"\u4e2d\u6587\u76ee\u5f55",           // 中文目录
    L"\u65e5\u672c\u8a9e\u306e\u540d\u524d", // 日本語の名前
    L"smile \U0001F600",                   // an emoji, outside the basic plane
    L"caf\u00e9 \u00c5ngstr\u00f6m stra\u00dfe",
    L"\u0141\u00f3d\u017a \u0107 \u0160koda",
    L"\uff21\uff22\uff23 \u00bd \u2122 \u00a9",
    L"\u0391\u03b8\u03ae\u03bd\u03b1",      // Αθήνα
};

TEST(AnsiNames, SpellEveryNameAsFindFirstFileADoes)
{
    ASSERT_EQ(::GetACP(), 1251u) << "the tests run in the Russian locale";
    TempTree tree;
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        const std::string folder = std::string("n").append(std::to_string(i));
        tree.Dir(folder);
        tree.FileW(wintree::Wide(folder) + L"\\" + kNames[i]);
        const std::string system = OnlyAnsiName(tree.In(folder));
        const std::string ours = win32::AnsiName(kNames[i]);
        EXPECT_EQ(ours, system) << "name " << i << ": ours " << Hex(ours) << "system "
                                << Hex(system);
        const win32::DirectoryRead read = win32::ReadDirectory(tree.InW(wintree::Wide(folder)), L"*");
        ASSERT_EQ(read.OpenError, 0u);
        bool seen = false;
        for (const auto& entry : read.Entries) {
            if (entry.Name == kNames[i]) {
                seen = true;
                EXPECT_EQ(entry.Ansi, system) << "name " << i;
            }
        }
        EXPECT_TRUE(seen) << "name " << i << " read by its wide name";
    }
    EXPECT_EQ(win32::AnsiName(kNames[0]), "\xf4\xe0\xe9\xeb.txt");
    EXPECT_EQ(win32::AnsiName(kNames[2]), "????");
}

TEST(AnsiNames, PathsAndMasksComeBackFromTheCodePage)
{
    EXPECT_EQ(win32::WideFromAnsi("c:\\\xcf\xf0\xe8\xe2\xe5\xf2\\*.*"),
              L"c:\\\u041f\u0440\u0438\u0432\u0435\u0442\\*.*");
    EXPECT_EQ(win32::WideFromAnsi(""), L"");
    EXPECT_EQ(win32::AnsiName(L""), "");
}

} // namespace
