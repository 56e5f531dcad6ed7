/*
 * Checks with a table of texts that WithoutTrailingBlanksAndPeriods cuts any mix of periods,
 * blanks and control characters from the end and nothing else, and that SysErrorMessage gives the
 * system's own text for an error code.
 */
#include "SysUtils.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

struct TrimCase {
    // Becomes the last part of the test's name through the lambda below, so it must be unique in
    // the table and hold only letters, digits and underscores.
    const char* name;
    std::string text;
    std::string trimmed;
};

class TrailingBlanksAndPeriods : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrailingBlanksAndPeriods, AreCutWhateverTheirMix)
{
    EXPECT_EQ(WithoutTrailingBlanksAndPeriods(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    SystemTexts, TrailingBlanksAndPeriods,
    ::testing::Values(
        TrimCase{"WindowsStyleCrLf", "The system cannot find the path specified.\r\n",
                 "The system cannot find the path specified"},
        TrimCase{"GlibcStyleBare", "No such file or directory", "No such file or directory"},
        TrimCase{"PeriodsAndBlanksMixed", "Access is denied. . \t\n", "Access is denied"},
        TrimCase{"Ellipsis", "Try again...", "Try again"},
        TrimCase{"ControlCharacters", "Busy\x01\x1f", "Busy"},
        TrimCase{"InnerPeriodsAndBlanksStay", " v1.2 of  it", " v1.2 of  it"},
        TrimCase{"OtherPunctuationStays", "Stop!", "Stop!"},
        TrimCase{"NonAsciiEndingStays", "Ошибка", "Ошибка"},
        TrimCase{"NothingButPeriodsAndBlanks", ". .\r\n", ""}, TrimCase{"Empty", "", ""}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST(SysErrorMessage, IsTheSystemsTextForTheCode)
{
    // strerror's text is compared uncut, so this relies on its ENOENT text having no trailing
    // blank or period.
    EXPECT_EQ(SysErrorMessage(ENOENT), std::strerror(ENOENT));
}

} // namespace
