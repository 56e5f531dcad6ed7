/*
 * Checks how appended lines, typed text and clears combine in the view's line list, by its count
 * and by the exact bytes saved. Tables of steps are replayed on the fixture's view: one suite
 * covers the append rule, the other the length limit, where a refused line must throw and leave
 * the list unchanged. A separate bulk test builds the expected text alongside the appends to catch
 * lost or reordered bytes.
 */
#include "Errors.h"
#include "ViewFixture.h"

#include <functional>
#include <vector>

namespace {

// Catches only the named type; any other exception escapes and fails the test. The fallback text
// keeps "did not throw" apart from a wrong message.
template <typename Error> std::string MessageOf(const std::function<void()>& Action)
{
    try {
        Action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

struct Step {
    enum Kind { Add, Type, Clear } kind;
    // The default lets a Clear step be written without a text.
    const char* text = "";
};

struct ListCase {
    const char* name;
    friend void PrintTo(const ListCase& Case, std::ostream* Out) { *Out << Case.name; }
    std::vector<Step> steps;
    std::string fileBytes;
    // An empty last line is not counted: "a\r\n" is one line, while "a\r\nx" is two.
    std::size_t count;
};

class LineListRule : public ViewFixture, public ::testing::WithParamInterface<ListCase> {};

TEST_P(LineListRule, TextAndCountFollowTheAppendRule)
{
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::Add:
            view->Lines().Add(step.text);
            break;
        case Step::Type:
            QTest::keyClicks(view, step.text);
            break;
        case Step::Clear:
            view->Lines().Clear();
            break;
        }
    }
    EXPECT_EQ(Saved(), GetParam().fileBytes);
    EXPECT_EQ(view->Lines().Count(), GetParam().count);
}

// Add fills an empty last line and ends it with a break; if the last line has text, it puts the
// break in front instead. In TypedOntoLastLine, "a\r\n" becomes "a\r\nx" by typing, then "b" and
// "c" each add "\r\n" before themselves, so the text ends without a break.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineListRule,
    ::testing::Values(
        ListCase{"NothingAppended", {}, "", 0}, ListCase{"OneLine", {{Step::Add, "a"}}, "a\r\n", 1},
        ListCase{"SeveralLines",
                 {{Step::Add, "c:\\"}, {Step::Add, "c:\\dir\\"}, {Step::Add, "c:\\dir\\f"}},
                 "c:\\\r\nc:\\dir\\\r\nc:\\dir\\f\r\n",
                 3},
        ListCase{"EmptyLine", {{Step::Add, ""}, {Step::Add, ""}}, "\r\n\r\n", 2},
        ListCase{"TypedOntoLastLine",
                 {{Step::Add, "a"}, {Step::Type, "x"}, {Step::Add, "b"}, {Step::Add, "c"}},
                 "a\r\nx\r\nb\r\nc",
                 4},
        ListCase{"TypedIntoEmptyView", {{Step::Type, "x"}, {Step::Add, "a"}}, "x\r\na", 2},
        ListCase{"ClearReplacesEverything",
                 {{Step::Add, "a"}, {Step::Type, "x"}, {Step::Clear}, {Step::Add, "b"}},
                 "b\r\n",
                 1},
        ListCase{"EightBitBytesKept",
                 {{Step::Add, "\xff\xfe"}, {Step::Add, "caf\xc3\xa9"}, {Step::Add, "\x80 \x01\t"}},
                 "\xff\xfe\r\ncaf\xc3\xa9\r\n\x80 \x01\t\r\n",
                 3}),
    [](const auto& Param) { return std::string(Param.param.name); });

// Enough lines, and a line longer than any block, to cross many block
// boundaries of the store.
TEST_F(ViewFixture, ManyAppendsKeepEveryByteInOrder)
{
    std::string expected;
    for (int i = 0; i < 200000; ++i) {
        // The number at the end makes each ordinary line different, so a lost or swapped line
        // changes the text. The varying run of "x" shifts where lines fall.
        const std::string line =
            i == 777
                ? std::string(300000, 'L')
                : "c:\\" + std::string(static_cast<std::size_t>(i % 97), 'x') + std::to_string(i);
        view->Lines().Add(line);
        // Nothing is typed, so each Add finds an empty last line and the break follows the text.
        expected += line + "\r\n";
    }
    EXPECT_EQ(view->Lines().Count(), 200000u);
    EXPECT_EQ(Saved(), expected);
}

struct CapacityCase {
    const char* name;
    friend void PrintTo(const CapacityCase& Case, std::ostream* Out) { *Out << Case.name; }
    int maxLength;
    std::vector<Step> steps;
    // The line whose Add must throw once the steps have been replayed.
    const char* refused;
    std::string fileBytes;
};

class Capacity : public ViewFixture, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(Capacity, LineThatDoesNotFitIsRefusedAndTheListStaysAsItWas)
{
    view->setMaxLength(GetParam().maxLength);
    for (const Step& step : GetParam().steps) {
        if (step.kind == Step::Add) {
            view->Lines().Add(step.text);
        } else {
            QTest::keyClicks(view, step.text);
        }
    }
    // Taken after the steps and before the refused Add, to show that the failure leaves no partial
    // line.
    const std::size_t countBefore = view->Lines().Count();
    EXPECT_EQ(MessageOf<EOutOfResources>([&] { view->Lines().Add(GetParam().refused); }),
              "RichEdit line insertion error");
    EXPECT_EQ(view->Lines().Count(), countBefore);
    EXPECT_EQ(Saved(), GetParam().fileBytes);
}

// Breaks count towards the limit, as two bytes each in the saved text. "abc\r\n" fills 5, so even
// an empty line is refused. In OneByteShort 9 of 10 are used: "a" alone would fit, but not with
// its break. In TypedTextCounts "ab\r\nx" takes 5 of 6, and "y" needs 3 more with the break before
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Capacity,
    ::testing::Values(
        CapacityCase{"ExactlyFull", 5, {{Step::Add, "abc"}}, "", "abc\r\n"},
        CapacityCase{
            "OneByteShort", 10, {{Step::Add, "abc"}, {Step::Add, "ab"}}, "a", "abc\r\nab\r\n"},
        CapacityCase{"TypedTextCounts", 6, {{Step::Add, "ab"}, {Step::Type, "x"}}, "y", "ab\r\nx"},
        CapacityCase{"FirstLineTooLong", 3, {}, "abcd", ""}),
    [](const auto& Param) { return std::string(Param.param.name); });

} // namespace
