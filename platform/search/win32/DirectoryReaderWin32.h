#pragma once

// One directory read whole through the wide find functions. A plain function
// of its arguments with no state of its own, so that any thread can run it.

#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace win32 {

struct DirectoryEntry {
    // The name as the file system stores it: what the entry is opened by.
    std::wstring Name;
    // The name as the ANSI find functions spell it: what its line says.
    std::string Ansi;
    // The attributes it is listed with (ReparseRule.h); "." and ".." always
    // with the directory bit, so that they are never taken for files.
    DWORD Attributes = 0;
};

struct DirectoryRead {
    // 0 when the directory was opened, or the GetLastError code of the open
    // (ERROR_FILE_NOT_FOUND when nothing matched the mask).
    DWORD OpenError = 0;
    // The code that ended the read: ERROR_NO_MORE_FILES at the end, another
    // after a failed read, whose entries before it stay.
    DWORD EndError = ERROR_NO_MORE_FILES;
    // In the order the system gives them, "." and ".." where it gives them.
    std::vector<DirectoryEntry> Entries;
};

// Reads the entries of Directory matching Mask, the system's own matching.
// Directory is a full path in the \\?\ form, so that its length is bounded
// only by the system's own limit; a trailing "\" is optional.
DirectoryRead ReadDirectory(std::wstring_view Directory, std::wstring_view Mask);

} // namespace win32
