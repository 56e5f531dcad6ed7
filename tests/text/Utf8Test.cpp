// The one UTF-8 decoder: what it takes as a sequence and what it refuses.

#include "Utf8.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>

namespace {

struct DecodeCase {
    const char* name;
    // GoogleTest finds this by argument lookup and prints the case's name instead of its raw
    // bytes.
    friend void PrintTo(const DecodeCase& Case, std::ostream* Out) { *Out << Case.name; }
    // The Nul case gives its length explicitly, since a view made from a C string would stop
    // before the zero byte and be empty.
    std::string_view bytes;
    char32_t code;      // when valid
    std::size_t length; // 0: not a valid sequence
};

class DecodeUtf8At : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8At, TakesStrictUtf8AndRefusesTheRest)
{
    const DecodeCase& c = GetParam();
    // For "ThreeBytes" the lead e2 gives 2 and the others give 02 and 2c, six bits each: 0x2000 +
    // 0x80 + 0x2c = 0x20AC.
    const Utf8Sequence got = DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(got.length, c.length);
    // The code is left unchecked for a refused sequence; length 0 alone tells the caller.
    if (c.length != 0) {
        EXPECT_EQ(got.code, c.code);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, DecodeUtf8At,
    ::testing::Values(DecodeCase{"Ascii", "a", U'a', 1}, DecodeCase{"Nul", {"\0", 1}, 0, 1},
                      DecodeCase{"TwoBytes", "\xd0\xaf", U'\u042F', 2},
                      DecodeCase{"ThreeBytes", "\xe2\x82\xac", U'\u20AC', 3},
                      DecodeCase{"FourBytes", "\xf0\x9f\x98\x80", U'\U0001F600', 4},
                      DecodeCase{"LastCodePoint", "\xf4\x8f\xbf\xbf", U'\U0010FFFF', 4},
                      DecodeCase{"OverlongTwo", "\xc0\x80", 0, 0},
                      DecodeCase{"OverlongThree", "\xe0\x80\x80", 0, 0},
                      DecodeCase{"OverlongFour", "\xf0\x80\x80\x80", 0, 0},
                      DecodeCase{"Surrogate", "\xed\xa0\x80", 0, 0},
                      DecodeCase{"PastTheLastCodePoint", "\xf4\x90\x80\x80", 0, 0},
                      DecodeCase{"NoSuchLead", "\xf5\x80\x80\x80", 0, 0},
                      DecodeCase{"StrayContinuation", "\x80", 0, 0},
                      DecodeCase{"CutShort", "\xe2\x82", 0, 0},
                      DecodeCase{"BadContinuation", "\xe2\x28\xac", 0, 0}),
    [](const auto& Info) { return std::string(Info.param.name); });

TEST(DecodeUtf8, ReadsFromTheGivenPlaceOnly)
{
    constexpr std::string_view text = "x\xd0\xaf\xff";
    // Evaluated by the compiler, so DecodeUtf8 has to stay constexpr. The ff after the two bytes
    // must not spoil the sequence before it.
    static_assert(DecodeUtf8(text, 1).length == 2);
    EXPECT_EQ(DecodeUtf8(text, 1).code, U'\u042F');
    // ff can never start a sequence, whatever valid bytes stand before it.
    EXPECT_EQ(DecodeUtf8(text, 3).length, 0u);
}

} // namespace
