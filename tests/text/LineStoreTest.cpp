/*
 * Checks LineStore through its public calls against text worked out in a simpler way. The long
 * random test makes the same edits to a store and to a PlainLines model and compares them round by
 * round; the others spell out the expected bytes. Two rules run through them all: the text has at
 * least one line, and an appended line fills the last line if that is empty but starts a new one
 * if it is not. Byte counts include two bytes for each break between lines.
 */
#include "LineStore.h"
#include "StoreText.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

TextPos SomePlace(const PlainLines& Text, std::mt19937& Random)
{
    // Both ends of the distribution are inclusive, hence the minus one. It cannot wrap, since the
    // model starts with one empty line and its edits leave at least one.
    const std::size_t line =
        std::uniform_int_distribution<std::size_t>(0, Text.lines.size() - 1)(Random);
    // The size itself is allowed as a column: it is the place after the line's last byte, just
    // before its break.
    const std::size_t column =
        std::uniform_int_distribution<std::size_t>(0, Text.lines[line].size())(Random);
    return Pos(line, column);
}

// A path line the way a walk makes them: long runs share their directory.
std::string PathLine(int Index)
{
    // Index 100 gives c:\dir2\sub14\file100 followed by 100 dashes. The dashes grow from 0 to 149
    // and start over, so line lengths vary widely.
    return "c:\\dir" + std::to_string(Index / 40) + "\\sub" + std::to_string(Index / 7) + "\\file" +
           std::to_string(Index) + std::string(static_cast<std::size_t>(Index % 150), '-');
}

// Edits anywhere in a text of many chunks, with appends between them, checked
// against the plain model after each one: lines, byte count, offsets, whole
// text and the distance between two places.
TEST(LineStore, EditsAnywhereMatchAPlainListOfLines)
{
    LineStore store;
    PlainLines model;
    for (int i = 0; i < 6000; ++i) {
        store.AppendLine(PathLine(i));
        model.Append(PathLine(i));
    }
    // A fixed seed, so that a failing round comes back on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        TextPos from = SomePlace(model, random);
        TextPos to = SomePlace(model, random);
        if (to < from) {
            std::swap(from, to);
        }
        ASSERT_EQ(store.OffsetOf(to), model.Offset(to)) << "round " << round;
        ASSERT_EQ(store.PosAt(model.Offset(from)), from) << "round " << round;
        // Rounds 2, 5, 8 and so on append as many lines as their number. Of the rest, even rounds
        // insert, with a line break when divisible by four, and odd rounds erase: 0 inserts with a
        // break, 1 erases, 2 appends, 3 erases, 6 inserts without a break.
        if (round % 3 == 2) {
            for (int i = 0; i < round; ++i) {
                store.AppendLine(PathLine(6000 + round * 10 + i));
                model.Append(PathLine(6000 + round * 10 + i));
            }
        } else if (round % 2 == 0) {
            const bool lineBreak = round % 4 == 0;
            const std::string piece = "ins" + std::to_string(round);
            const TextPos end = store.Insert(from, lineBreak ? piece + "\r\n" : piece);
            model.Insert(from, piece, lineBreak);
            // After a break the end is column 0 of the next line, where the rest of the split line
            // now begins.
            EXPECT_EQ(end, (lineBreak ? TextPos{from.line + 1, ByteColumn{0}}
                                      : TextPos{from.line, from.column + piece.size()}));
        } else {
            // Has to come before the erase, after which the place To may no longer exist.
            EXPECT_EQ(store.Distance(from, to), store.Text(from, to).size());
            store.Erase(from, to);
            model.Erase(from, to);
        }
        ASSERT_EQ(store.LineCount(), model.lines.size()) << "round " << round;
    }
    // The full text and byte count are compared once, after the last round; inside the loop a
    // mismatch shows up through line counts, offsets and distances.
    const std::string expected = Joined(model.lines);
    EXPECT_EQ(Whole(store), expected);
    EXPECT_EQ(store.ByteCount(), expected.size());
    for (std::size_t i = 0; i < model.lines.size(); ++i) {
        ASSERT_EQ(store.LineText(LineNumber{i}), model.lines[i]) << "line " << i;
        ASSERT_EQ(store.LineLength(LineNumber{i}), model.lines[i].size()) << "line " << i;
    }
}

TEST(LineStore, ErasingEverythingLeavesOneEmptyLine)
{
    LineStore store;
    for (int i = 0; i < 50000; ++i) {
        store.AppendLine("entry " + std::to_string(i));
    }
    // End() is here the start of the empty line that the last append left behind.
    store.Erase(Pos(0, 0), store.End());
    EXPECT_EQ(store.LineCount(), 1u);
    EXPECT_EQ(store.ByteCount(), 0u);
    store.AppendLine("again");
    EXPECT_EQ(Whole(store), "again\r\n");
}

TEST(LineStore, InsertedLineBreaksOfAnyKindBecomeLines)
{
    LineStore store;
    // Three breaks of different kinds make four lines. CR LF counts as one break, and all three
    // read back as CR LF.
    store.Insert(Pos(0, 0), "a\nb\rc\r\nd");
    EXPECT_EQ(Whole(store), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(store.LineCount(), 4u);
}

// Text typed onto the last line sends every later line behind a break of its
// own; that must hold across many blocks, not just within the first.
TEST(LineStore, AppendsAfterTypedTextKeepTheirBreaksAcrossBlocks)
{
    LineStore store;
    // The last line is no longer empty, so the first append cannot fill it. Each entry then gets a
    // break before it and none after it, giving 5000 lines plus the typed one.
    store.Insert(Pos(0, 0), "typed");
    std::string expected = "typed";
    const std::string entry(70, 'x');
    for (int i = 0; i < 5000; ++i) {
        store.AppendLine(entry);
        expected += "\r\n" + entry;
    }
    EXPECT_EQ(Whole(store), expected);
    EXPECT_EQ(store.LineCount(), 5001u);
}

// Add takes a line with breaks inside as the lines a file of the text shows,
// whatever the last line held before.
struct BrokenLineCase {
    const char* name;
    friend void PrintTo(const BrokenLineCase& Case, std::ostream* Out) { *Out << Case.name; }
    const char* typedBefore;
    const char* added;
    std::string text;
    std::size_t lines;
};

class AppendWithBreaks : public ::testing::TestWithParam<BrokenLineCase> {};

TEST_P(AppendWithBreaks, BecomesTheLinesAFileShows)
{
    LineStore store;
    store.AppendLine("first");
    // An empty string leaves the last line empty, so the added text fills it and the whole text
    // ends with a break. With "x" there, the added text starts on a new line and "next" ends the
    // text without a break.
    store.Insert(store.End(), GetParam().typedBefore);
    store.AppendLine(GetParam().added);
    store.AppendLine("next");
    EXPECT_EQ(Whole(store), GetParam().text);
    EXPECT_EQ(store.LineCount(), GetParam().lines);
    EXPECT_EQ(store.ByteCount(), GetParam().text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendWithBreaks,
    ::testing::Values(
        BrokenLineCase{"CrLf", "", "a\r\nb", "first\r\na\r\nb\r\nnext\r\n", 5},
        BrokenLineCase{"LoneLfAndCr", "", "a\nb\rc", "first\r\na\r\nb\r\nc\r\nnext\r\n", 6},
        BrokenLineCase{"BreakAtTheEnds", "", "\na\r", "first\r\n\r\na\r\n\r\nnext\r\n", 6},
        BrokenLineCase{"AfterTypedText", "x", "a\nb", "first\r\nx\r\na\r\nb\r\nnext", 5}),
    [](const auto& Param) { return std::string(Param.param.name); });

TEST(LineStore, GrowthPastTheCapacityIsRefusedAndTheTextStays)
{
    LineStore store;
    // The two lines take 5 and 4 bytes with their breaks, 9 in all. The refused edits would reach
    // 16, 15 and 13 bytes: "fghij" needs 7, "f\ng" becomes 6, and the replacement removes 4 bytes
    // and brings 8.
    store.SetCapacity(12);
    store.AppendLine("abc");
    store.AppendLine("de");
    const std::string before = Whole(store);
    EXPECT_THROW(store.AppendLine("fghij"), TextFull);
    EXPECT_THROW(store.AppendLine("f\ng"), TextFull);
    EXPECT_THROW(store.Replace(Pos(0, 1), Pos(1, 0), "12345678"), TextFull);
    EXPECT_EQ(Whole(store), before);
    EXPECT_EQ(store.LineCount(), 3u);
    // Exactly full, then shrinking edits still go in when the capacity drops.
    store.AppendLine("f");
    EXPECT_EQ(store.ByteCount(), 12u);
    store.SetCapacity(4);
    // Leaves 11 bytes, still far above the new capacity of 4, and is accepted because the text
    // gets shorter.
    store.Erase(Pos(0, 0), Pos(0, 1));
    EXPECT_EQ(Whole(store), "bc\r\nde\r\nf\r\n");
}

TEST(LineStore, CapacityNeverExceedsTheStoresBound)
{
    LineStore store;
    EXPECT_EQ(store.Capacity(), LineStore::kMaxBytes);
    // A request above the bound is cut down to it, not refused.
    store.SetCapacity(std::uint64_t{1} << 40);
    EXPECT_EQ(store.Capacity(), LineStore::kMaxBytes);
}

TEST(LineStore, ReplaceAcrossLinesReturnsTheEndOfTheNewBytes)
{
    LineStore store;
    store.AppendLine("alpha");
    store.AppendLine("beta");
    store.AppendLine("gamma");
    EXPECT_EQ(store.Replace(Pos(0, 2), Pos(2, 1), "X\nY"), Pos(1, 1));
    EXPECT_EQ(Whole(store), "alX\r\nYamma\r\n");
    // Replacing with nothing is an erase, and the end returned is the place where it started.
    EXPECT_EQ(store.Replace(Pos(0, 0), Pos(0, 3), ""), Pos(0, 0));
    EXPECT_EQ(Whole(store), "\r\nYamma\r\n");
}

} // namespace
