/*
 * Converts names between wide and UTF-8, builds the full path of a child directory and measures a
 * finished listing. PathOf turns the UTF-8 name it is given back into the wide one and puts it
 * behind the parent's path. TListing takes its byte and subdirectory counts once, when it is
 * built, so later changes to its entries do not alter them.
 */
#include "Win32Directories.h"

#include "WalkOrder.h"

#include <algorithm>
#include <bit>
#include <windows.h>

namespace win32 {

std::string Utf8Name(std::wstring_view Name)
{
    if (Name.empty()) {
        return {};
    }
    // The first call just measures. The size is passed, so no terminating zero is counted; a size
    // of 0 would make the function fail, which is why an empty name returns earlier.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, Name.data(), static_cast<int>(Name.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Name.data(), static_cast<int>(Name.size()), utf8.data(),
                          length, nullptr, nullptr);
    return utf8;
}

std::wstring WideName(std::string_view Utf8)
{
    if (Utf8.empty()) {
        return {};
    }
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), wide.data(),
                          length);
    return wide;
}

bool IsEnteredDirectory(const DirectoryEntry& Entry)
{
    return (Entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && Entry.Name != L"." &&
           Entry.Name != L"..";
}

} // namespace win32

TWin32Directories::TListing::TListing(win32::DirectoryRead Read) : read_(std::move(Read))
{
    for (const win32::DirectoryEntry& entry : read_.Entries) {
        bytes_ += sizeof entry + entry.Name.capacity() * sizeof(wchar_t) + entry.Ansi.capacity();
        if (win32::IsEnteredDirectory(entry)) {
            ++directories_;
        }
    }
}

int TWin32Directories::TListing::Error() const
{
    return read_.EndError == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(read_.EndError);
}

unsigned TWin32Directories::Cores()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == 0) {
        return 0;
    }
    // One bit stands for one processor the process may run on: a mask of 0x0F gives 4.
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
}

std::wstring TWin32Directories::PathOf(const THandle* Parent, const std::string& Name)
{
    if (Parent == nullptr) {
        return win32::WideName(Name);
    }
    std::wstring path = *Parent->Path;
    path += win32::WideName(Name);
    path += L'\\';
    return path;
}

// Siblings come from NTFS in the upper-case order of their names; read-ahead
// comes close to it with ASCII letters folded, and any order is right, if
// slower.
bool SiblingBefore(std::string_view A, std::string_view B)
{
    const auto fold = [](char C) -> unsigned {
        // A plain char may be signed; this way bytes from 0x80 up keep the values 128 to 255 and
        // sort after ASCII.
        const auto code = static_cast<unsigned char>(C);
        return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
    };
    const std::size_t common = std::min(A.size(), B.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned a = fold(A[i]);
        const unsigned b = fold(B[i]);
        // "ab" goes before "a_", since b folds to 66 and _ stays 95.
        if (a != b) {
            return a < b;
        }
    }
    return A.size() < B.size();
}
