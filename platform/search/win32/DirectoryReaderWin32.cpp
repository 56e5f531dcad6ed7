/*
 * Runs one find over a directory and turns each record into an entry with its wide name, its ANSI
 * spelling and the attributes it is listed with. ReadDirectory passes the records one by one to
 * EntryOf, which opens the entry itself just where the tag cannot tell a junction from a mounted
 * volume. The find handle closes on return.
 */
#include "DirectoryReaderWin32.h"

#include "AnsiNames.h"
#include "ReparseRule.h"
#include "UniqueFind.h"

namespace win32 {

namespace {

bool IsDotOrDotDot(std::wstring_view Name)
{
    return Name == L"." || Name == L"..";
}

std::wstring WithSeparator(std::wstring_view Directory)
{
    std::wstring path(Directory);
    if (path.empty() || path.back() != L'\\') {
        path += L'\\';
    }
    return path;
}

DWORD ReparseTag(const WIN32_FIND_DATAW& Found)
{
    // dwReserved0 holds a reparse tag just when the reparse attribute is set; otherwise its
    // content is undefined, so 0 is given.
    return (Found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Found.dwReserved0 : 0;
}

DirectoryEntry EntryOf(const std::wstring& Directory, const WIN32_FIND_DATAW& Found)
{
    DirectoryEntry entry;
    entry.Name = Found.cFileName;
    entry.Ansi = AnsiName(entry.Name);
    const DWORD tag = ReparseTag(Found);
    const DWORD attributes = Found.dwFileAttributes;
    if (IsDotOrDotDot(entry.Name)) {
        entry.Attributes = attributes | FILE_ATTRIBUTE_DIRECTORY;
    } else {
        const bool volume =
            NeedsMountTarget(attributes, tag) && IsVolumeMountPoint(Directory + entry.Name);
        entry.Attributes = ListedAttributes(attributes, tag, volume);
    }
    return entry;
}

} // namespace

DirectoryRead ReadDirectory(std::wstring_view Directory, std::wstring_view Mask)
{
    const std::wstring directory = WithSeparator(Directory);
    const std::wstring pattern = directory + std::wstring(Mask);
    DirectoryRead read;
    WIN32_FIND_DATAW found;
    UniqueFind find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH));
    if (!find.Valid()) {
        read.OpenError = ::GetLastError();
        return read;
    }
    do {
        read.Entries.push_back(EntryOf(directory, found));
    } while (::FindNextFileW(find.Get(), &found));
    // Taken before find is destroyed at the return, since closing the handle could replace the
    // code.
    read.EndError = ::GetLastError();
    return read;
}

} // namespace win32
