/*
 * Trims message text and raises the error for a file that cannot be created.
 */
#include "Errors.h"

std::string CutTrailingBlanksAndPeriods(std::string Text)
{
    // Without the cast, bytes above 127 would be negative where char is signed, and cut.
    while (!Text.empty() && (static_cast<unsigned char>(Text.back()) <= 32 || Text.back() == '.')) {
        Text.pop_back();
    }
    return Text;
}

void RaiseCannotCreate(const std::string& FileName, int ErrorCode)
{
    throw EFCreateError("Cannot create file \"" + ExpandFileName(FileName) + "\". " +
                        SysErrorMessage(ErrorCode));
}
