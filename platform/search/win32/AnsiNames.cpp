/*
 * Converts names between UTF-16 and the code page the process's ANSI file calls use at that
 * moment, sizing each result with one call and filling it with a second.
 */
#include "AnsiNames.h"

#include <windows.h>

namespace win32 {

namespace {

// 259 bytes, as the name field of the find data holds MAX_PATH with its terminating null.
constexpr std::size_t kFindDataNameBytes = MAX_PATH - 1;

} // namespace

unsigned FileApiCodePage()
{
    return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

std::string AnsiName(std::wstring_view Name)
{
    // The system call fails on a zero length, so an empty name is answered here.
    if (Name.empty()) {
        return {};
    }
    const unsigned codePage = FileApiCodePage();
    const int wideLength = static_cast<int>(Name.size());
    const int length =
        ::WideCharToMultiByte(codePage, 0, Name.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, 0, Name.data(), wideLength, ansi.data(), length, nullptr,
                          nullptr);
    // The limit counts converted bytes, not characters: 150 characters of two bytes each make 300,
    // cut to 259.
    if (ansi.size() > kFindDataNameBytes) {
        ansi.resize(kFindDataNameBytes);
    }
    return ansi;
}

std::wstring WideFromAnsi(std::string_view Ansi)
{
    if (Ansi.empty()) {
        return {};
    }
    const unsigned codePage = FileApiCodePage();
    const int ansiLength = static_cast<int>(Ansi.size());
    // Given an explicit length, the call counts no terminating null.
    const int length = ::MultiByteToWideChar(codePage, 0, Ansi.data(), ansiLength, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, 0, Ansi.data(), ansiLength, wide.data(), length);
    return wide;
}

} // namespace win32
