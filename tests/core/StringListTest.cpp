/*
 * Checks adding, counting, indexing and clearing of a TStringList.
 */
#include "LineList.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(TStringList, AddsCountsAndClears)
{
    TStringList list;
    list.Add("one");
    // The explicit length, 3 + 1 + 5, keeps the bytes behind the zero.
    list.Add(std::string_view("two\0three", 9));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[1], std::string("two\0three", 9));
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
}

} // namespace
