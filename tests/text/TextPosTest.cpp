// Line numbers and byte columns are types of their own: one passed where the
// other is meant, or a bare number passed for either, does not compile.

#include "LineStore.h"
#include "StoreText.h"

#include <gtest/gtest.h>
#include <type_traits>

namespace {

static_assert(!std::is_convertible_v<ByteColumn, LineNumber>);
static_assert(!std::is_convertible_v<LineNumber, ByteColumn>);
static_assert(!std::is_convertible_v<std::size_t, LineNumber>);
static_assert(!std::is_convertible_v<std::size_t, ByteColumn>);
static_assert(!std::is_convertible_v<LineNumber, std::size_t>);
static_assert(!std::is_invocable_v<decltype(&LineStore::LineText), const LineStore&, ByteColumn>);
static_assert(!std::is_invocable_v<decltype(&LineStore::LineText), const LineStore&, std::size_t>);
static_assert(std::is_invocable_v<decltype(&LineStore::LineText), const LineStore&, LineNumber>);
static_assert(!std::is_constructible_v<TextPos, ByteColumn, LineNumber>);
static_assert(std::is_constructible_v<TextPos, LineNumber, ByteColumn>);

TEST(TextPos, StepsAndDistancesStayInTheirUnit)
{
    const LineNumber line{7};
    EXPECT_EQ(line + 3, LineNumber{10});
    EXPECT_EQ(LineNumber{10} - line, 3u);
    static_assert(std::is_same_v<decltype(line + 3), LineNumber>);
    static_assert(std::is_same_v<decltype(line - line), std::size_t>);
    // Places order by line, then by column.
    EXPECT_LT(Pos(1, 9), Pos(2, 0));
    EXPECT_LT(Pos(2, 0), Pos(2, 1));
}

} // namespace
