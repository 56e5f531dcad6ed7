// The view's byte columns and its UTF-16 screen positions are types of their
// own: one passed where the other is meant does not compile.

#include "DisplayText.h"
#include "LineLayout.h"

#include <gtest/gtest.h>
#include <type_traits>
#include <utility>

namespace {

static_assert(!std::is_convertible_v<Utf16Pos, ByteColumn>);
static_assert(!std::is_convertible_v<ByteColumn, Utf16Pos>);
static_assert(!std::is_convertible_v<int, Utf16Pos>);
static_assert(!std::is_invocable_v<decltype(&DisplayText::Utf16At), const DisplayText&, Utf16Pos>);
static_assert(!std::is_invocable_v<decltype(&DisplayText::ColumnAt), const DisplayText&, ByteColumn>);
static_assert(!std::is_invocable_v<decltype(&LineLayout::RowOf), LineLayout&, LineNumber>);
static_assert(!std::is_invocable_v<decltype(&LineLayout::RowOf), LineLayout&, Utf16Pos>);
static_assert(std::is_same_v<decltype(std::declval<LineLayout&>().ColumnAt(0, 0.0)), ByteColumn>);

// A character of several bytes is one screen position, one above the BMP two.
TEST(PositionTypes, ColumnsAndScreenPositionsConvertPerCharacter)
{
    const DisplayText text("a\xc3\xa9" "b\xf0\x9f\x98\x80" "c");
    EXPECT_EQ(text.Utf16At(ByteColumn{3}), Utf16Pos{2});
    EXPECT_EQ(text.Utf16At(ByteColumn{2}), Utf16Pos{1});
    EXPECT_EQ(text.ColumnAt(Utf16Pos{4}), ByteColumn{4});
    EXPECT_EQ(text.ColumnAt(Utf16Pos{5}), ByteColumn{8});
    EXPECT_EQ(text.NextColumn(ByteColumn{1}), ByteColumn{3});
    EXPECT_EQ(text.PreviousColumn(ByteColumn{8}), ByteColumn{4});
}

} // namespace
