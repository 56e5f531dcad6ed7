// The edges of front coding: what each line shares with the line before it,
// where the whole lines stand, and the bound on the text's logical size.

#include "LineStore.h"
#include "StoreText.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Every way of reading the store agrees with the plain list of lines.
void ExpectHolds(const LineStore& Store, const std::vector<std::string>& Lines)
{
    ASSERT_EQ(Store.LineCount(), Lines.size());
    const std::string text = Joined(Lines);
    EXPECT_EQ(Store.ByteCount(), text.size());
    EXPECT_EQ(Whole(Store), text);
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        ASSERT_EQ(Store.LineText(LineNumber{i}), Lines[i]) << "line " << i;
        ASSERT_EQ(Store.LineLength(LineNumber{i}), Lines[i].size()) << "line " << i;
        ASSERT_EQ(Store.OffsetOf(Pos(i, 0)), offset) << "line " << i;
        ASSERT_EQ(Store.PosAt(offset), Pos(i, 0)) << "line " << i;
        const std::uint64_t end = offset + Lines[i].size();
        ASSERT_EQ(Store.PosAt(end), Pos(i, Lines[i].size())) << "line " << i;
        if (i + 1 < Lines.size()) {
            // Inside the line break is the end of the line.
            ASSERT_EQ(Store.PosAt(end + 1), Pos(i, Lines[i].size())) << "line " << i;
        }
        offset = end + 2;
    }
}

// Appended lines, then the text's empty last line.
std::vector<std::string> Appended(LineStore& Store, const std::vector<std::string>& Lines)
{
    for (const std::string& line : Lines) {
        Store.AppendLine(line);
    }
    std::vector<std::string> all = Lines;
    all.emplace_back();
    return all;
}

std::vector<std::string> Numbered(const std::string& Prefix, int Count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < Count; ++i) {
        lines.push_back(Prefix + std::to_string(i));
    }
    return lines;
}

struct EdgeCase {
    const char* name;
    friend void PrintTo(const EdgeCase& Case, std::ostream* Out) { *Out << Case.name; }
    std::vector<std::string> lines;
};

class FrontCoding : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(FrontCoding, EveryLineReadsBackAsAppended)
{
    LineStore store;
    ExpectHolds(store, Appended(store, GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(
    Edges, FrontCoding,
    ::testing::Values(EdgeCase{"EmptyLines", {"", "", "c:\\a", "", "c:\\a", ""}},
                      EdgeCase{"LineThatSharesNothing", {"c:\\abc\\", "xyz", "c:\\abc\\", "\x01"}},
                      EdgeCase{"LineThatIsAllPrefix",
                               {"c:\\dir\\sub\\file", "c:\\dir\\sub\\", "c:\\dir\\", "c:\\",
                                "c:\\dir\\sub\\file", "c:\\dir\\sub\\file"}},
                      EdgeCase{"InvalidUtf8",
                               {"c:\\\xff\xfe", "c:\\\xff\xfe\x80", "c:\\\xc3", "c:\\\xc3\xa9",
                                "c:\\\xe2\x82", std::string("c:\\\0\xff", 5)}},
                      // Lines 15, 16, 17, 31, 32, 33... around the whole lines of one chunk.
                      EdgeCase{"RestartBoundaries",
                               Numbered("c:\\Program Files\\Vendor\\file-", 50)},
                      // Enough to end many chunks, some lines far longer than a chunk.
                      EdgeCase{"ChunkBoundaries",
                               [] {
                                   std::vector<std::string> lines =
                                       Numbered("c:\\dir\\sub\\entry-", 6000);
                                   lines[100] = "c:\\dir\\" + std::string(40000, 'L');
                                   lines[101] = lines[100] + "\\x";
                                   lines[3000] = std::string(70000, 'M');
                                   return lines;
                               }()}),
    [](const auto& Param) { return std::string(Param.param.name); });

struct EditCase {
    const char* name;
    friend void PrintTo(const EditCase& Case, std::ostream* Out) { *Out << Case.name; }
    TextPos from, to;
    const char* bytes;
};

class FrontCodedEdit : public ::testing::TestWithParam<EditCase> {};

// Later lines are stored as what they share with the edited ones; after the
// edit they must still read as they did, and appends go on from the new text.
TEST_P(FrontCodedEdit, LinesAfterTheEditStillReadRight)
{
    LineStore store;
    PlainLines model{Appended(store, Numbered("c:\\dir\\sub\\file-", 3000))};
    const EditCase& edit = GetParam();
    store.Replace(edit.from, edit.to, edit.bytes);
    model.Replace(edit.from, edit.to, edit.bytes);
    ExpectHolds(store, model.lines);

    for (const char* line : {"c:\\dir\\sub\\appended", "c:\\dir\\sub\\appended\\too"}) {
        store.AppendLine(line);
        model.Append(line);
    }
    ExpectHolds(store, model.lines);
}

INSTANTIATE_TEST_SUITE_P(Edits, FrontCodedEdit,
                         ::testing::Values(
                             // "dir" becomes "DIR" in a whole line that the next fifteen share.
                             EditCase{"SharedPrefixOfAWholeLine", Pos(16, 3), Pos(16, 6), "DIR"},
                             EditCase{"SharedPrefixInsideAnInterval", Pos(20, 0), Pos(20, 1), "C"},
                             EditCase{"JoinAcrossRestarts", Pos(14, 9), Pos(40, 2), ""},
                             EditCase{
                                 "SplitIntoManyLines", Pos(500, 7), Pos(500, 7), "\r\nc:\\new\ny\rz\r\n"},
                             EditCase{"AcrossChunks", Pos(10, 0), Pos(2900, 0), "c:\\other\\"},
                             EditCase{"ReachesTheLastLine", Pos(2990, 5), Pos(3000, 0), "x\r\ny"},
                             EditCase{"EverythingGoes", Pos(0, 0), Pos(3000, 0), ""}),
                         [](const auto& Param) { return std::string(Param.param.name); });

// The bound counts logical bytes: identical long lines cost almost nothing to
// store, yet the text still ends just under 4 GiB, and places past 2^32 bytes
// of stored-looking offsets never occur.
TEST(FrontCodingBound, TextEndsAtFourGibibytesOfLogicalBytes)
{
    const std::string line(std::size_t{1} << 24, 'p');
    LineStore store;
    std::size_t appended = 0;
    try {
        for (;;) {
            store.AppendLine(line);
            ++appended;
        }
    } catch (const TextFull&) {
    }
    const std::uint64_t perLine = line.size() + 2;
    EXPECT_EQ(appended, LineStore::kMaxBytes / perLine);
    EXPECT_EQ(store.ByteCount(), appended * perLine);
    EXPECT_EQ(store.LineCount(), appended + 1);
    EXPECT_LT(store.StoredBytes(), store.ByteCount() / 8);
    EXPECT_EQ(store.OffsetOf(store.End()), store.ByteCount());
    EXPECT_EQ(store.PosAt(store.ByteCount() - 1), Pos(appended - 1, line.size()));
    EXPECT_EQ(store.LineText(LineNumber{appended - 1}), line);
    EXPECT_EQ(store.LineLength(LineNumber{appended / 2}), line.size());
}

} // namespace
