#include "SysUtils.h"

#include <cstring>

std::string SysErrorMessage(int ErrorCode)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    return WithoutTrailingBlanksAndPeriods(strerror_r(ErrorCode, buffer, sizeof buffer));
}

std::string WithoutTrailingBlanksAndPeriods(std::string Text)
{
    while (!Text.empty() && (static_cast<unsigned char>(Text.back()) <= 32 || Text.back() == '.')) {
        Text.pop_back();
    }
    return Text;
}
