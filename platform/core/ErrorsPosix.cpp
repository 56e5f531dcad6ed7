#include "Errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

std::string SysErrorMessage(int ErrorCode)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    return CutTrailingBlanksAndPeriods(strerror_r(ErrorCode, buffer, sizeof buffer));
}

std::string OutOfMemoryMessage()
{
    return SysErrorMessage(ENOMEM);
}

std::string ExpandFileName(const std::string& FileName)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(FileName, error);
    if (error) {
        return FileName;
    }
    return full.lexically_normal().string();
}
