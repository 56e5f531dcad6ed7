#include "Errors.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace {

// SysErrorMessage cuts the system's text as CutTrailingBlanksAndPeriods does; a
// row with an error code is that code's text on this system.
TEST(CutTrailingBlanksAndPeriods, SystemTextsLoseTheirTrailingBreaksBlanksAndPeriods)
{
    const struct {
        std::string Raw;
        std::string Cut;
        int Code = 0;
    } cases[] = {
        {"No such file or directory", "No such file or directory", ENOENT},
        {"Permission denied", "Permission denied", EACCES},
        // FormatMessage's texts end in a period and CR LF.
        {"The system cannot find the path specified.\r\n",
         "The system cannot find the path specified"},
        {"Access is denied. \r\n", "Access is denied"},
        {"ends in dots...\t \n", "ends in dots"},
        {"a.b", "a.b"},
        {" lead stays", " lead stays"},
        // Bytes above 127 are letters of the ANSI code page, not blanks.
        {"\xcf\xf3\xf2\xfc \xed\xe5 \xed\xe0\xe9\xe4\xe5\xed.\r\n",
         "\xcf\xf3\xf2\xfc \xed\xe5 \xed\xe0\xe9\xe4\xe5\xed"},
        {". \r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CutTrailingBlanksAndPeriods(c.Raw), c.Cut) << c.Raw;
        if (c.Code != 0) {
            EXPECT_EQ(SysErrorMessage(c.Code), c.Cut) << "error " << c.Code;
        }
    }
}

} // namespace
