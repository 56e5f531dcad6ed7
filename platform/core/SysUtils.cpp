#include "SysUtils.h"

#include <cstring>

std::string SysErrorMessage(int ErrorCode)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    std::string text = strerror_r(ErrorCode, buffer, sizeof buffer);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}
