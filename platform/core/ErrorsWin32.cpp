#include "Errors.h"

#include <windows.h>

std::string SysErrorMessage(int ErrorCode)
{
    char buffer[256];
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         static_cast<DWORD>(ErrorCode), 0, buffer, sizeof buffer, nullptr);
    return CutTrailingBlanksAndPeriods(std::string(buffer, length));
}

std::string OutOfMemoryMessage()
{
    return SysErrorMessage(ERROR_NOT_ENOUGH_MEMORY);
}

// The system's own resolution, as the ANSI file functions see names: the bytes
// of the ANSI code page pass unchanged, which a round trip through wide
// characters would not promise.
std::string ExpandFileName(const std::string& FileName)
{
    const DWORD needed = ::GetFullPathNameA(FileName.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return FileName;
    }
    std::string full(needed, '\0');
    const DWORD length = ::GetFullPathNameA(FileName.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return FileName;
    }
    full.resize(length);
    return full;
}
