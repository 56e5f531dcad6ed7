/*
 * Runs SplitAtLineBreaks and HasLineBreak over one table of inputs, so that the two must agree: a
 * break is reported exactly when the split gives more than one piece.
 */
#include "LineBreaks.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct SplitCase {
    std::string bytes;
    // Views into string literals, which outlive the test.
    std::vector<std::string_view> pieces;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, CrLfLfAndCrEachEndOneLine)
{
    EXPECT_EQ(SplitAtLineBreaks(GetParam().bytes), GetParam().pieces);
    EXPECT_EQ(HasLineBreak(GetParam().bytes), GetParam().pieces.size() > 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(SplitCase{"", {""}}, SplitCase{"abc", {"abc"}},
                      SplitCase{"a\r\nb", {"a", "b"}}, SplitCase{"a\nb\rc", {"a", "b", "c"}},
                      SplitCase{"\n\r", {"", "", ""}}, SplitCase{"\r\r\n\n", {"", "", "", ""}},
                      SplitCase{"a\r", {"a", ""}},
                      SplitCase{std::string("a\0b\r\n", 5), {std::string_view("a\0b", 3), ""}}));

} // namespace
