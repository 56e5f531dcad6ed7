// What the primary selection gives when another program pastes: the text
// Ctrl+C gives, for as long as the offered bytes are still there. (The offer
// itself needs a platform with a primary selection: see
// tests/scan/desktop_primary_selection.sh.)

#include "PrimarySelection.h"

#include "KeepingObserver.h"
#include "TextEditor.h"
#include "TextInput.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <cstdint>
#include <functional>
#include <string>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

class StillRows final : public TextInput::RowNavigator {
public:
    TextPos MoveRows(TextPos From, int /*Delta*/) override { return From; }
    int PageRows() const override { return 1; }
    void ForgetColumn() override {}
};

const QString kPlain = QStringLiteral("text/plain");
const QString kPlainUtf8 = QStringLiteral("text/plain;charset=utf-8");

TextPos At(std::size_t Line, std::size_t Column)
{
    return {LineNumber{Line}, ByteColumn{Column}};
}

class OfferedText : public ::testing::Test {
protected:
    void AddLines(const std::vector<const char*>& Lines)
    {
        for (const char* line : Lines) {
            text.AppendLine(line);
        }
    }

    QString CopiedWithCtrlC()
    {
        const QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(input.HandleKey(key));
        return QApplication::clipboard()->text();
    }

    KeepingObserver observer;
    TextEditor text{observer};
    StillRows rows;
    TextInput input{text, rows};
    std::unique_ptr<PrimarySelection> primary = std::make_unique<PrimarySelection>(text);
    // As the view has it: Ctrl+C through the offers.
    TextInput copying{text, rows, primary.get()};
};

struct SelectionCase {
    const char* name;
    friend void PrintTo(const SelectionCase& Case, std::ostream* Out) { *Out << Case.name; }
    std::vector<const char*> lines;
    TextPos anchor, caret;
    QString pasted;
};

class SelectionText : public OfferedText, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionText, IsWhatCtrlCCopies)
{
    AddLines(GetParam().lines);
    text.Select(GetParam().anchor, GetParam().caret);
    const std::unique_ptr<QMimeData> offered = primary->SelectionData();

    EXPECT_EQ(offered->text(), GetParam().pasted);
    EXPECT_EQ(offered->text(), CopiedWithCtrlC());
    // Under both names of plain text, as UTF-8 bytes.
    EXPECT_EQ(offered->formats(), QStringList({kPlain, kPlainUtf8}));
    EXPECT_EQ(offered->data(kPlain), GetParam().pasted.toUtf8());
    EXPECT_EQ(offered->data(kPlainUtf8), GetParam().pasted.toUtf8());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionText,
    ::testing::Values(
        SelectionCase{"WithinALine", {"c:\\Docs\\notes.txt"}, At(0, 3), At(0, 7), "Docs"},
        SelectionCase{"BackwardAcrossLines",
                      {"c:\\a\\", "c:\\a\\b", "c:\\c"},
                      At(2, 2),
                      At(0, 3),
                      "a\\\nc:\\a\\b\nc:"},
        SelectionCase{"NameNotUtf8",
                      {"c:\\bad\xffname"},
                      At(0, 0),
                      At(0, 11),
                      QString::fromUtf8("c:\\bad\xef\xbf\xbdname")},
        SelectionCase{"CyrillicName",
                      {"c:\\\xd0\x9c\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0\\"},
                      At(0, 3),
                      At(0, 16),
                      QString::fromUtf8("\xd0\x9c\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0\\")}),
    [](const auto& Param) { return std::string(Param.param.name); });

// The selection goes when the caret moves on or a scan appends its next line;
// what was offered is still there to paste.
TEST_F(OfferedText, OutlivesTheSelectionAndAppends)
{
    AddLines({"c:\\a", "c:\\b"});
    text.Select(At(0, 0), At(1, 4));
    const std::unique_ptr<QMimeData> offered = primary->SelectionData();

    text.MoveCaret(At(0, 1), false);
    AddLines({"c:\\c", "c:\\d"});
    ASSERT_FALSE(text.HasSelection());

    EXPECT_EQ(offered->text(), "c:\\a\nc:\\b");
}

struct ChangeCase {
    const char* name;
    friend void PrintTo(const ChangeCase& Case, std::ostream* Out) { *Out << Case.name; }
    std::function<void(TextEditor&)> change;
};

class AfterChange : public OfferedText, public ::testing::WithParamInterface<ChangeCase> {};

// Once the bytes under the offered range may be others, a paste gets nothing
// rather than text that was never selected.
TEST_P(AfterChange, NothingIsOffered)
{
    AddLines({"c:\\a", "c:\\b"});
    // A line typed in front, for the undo.
    text.MoveCaret(At(0, 0), false);
    text.ReplaceSelection("c:\\\r\n");
    text.Select(At(2, 0), At(2, 4));
    const std::unique_ptr<QMimeData> offered = primary->SelectionData();
    ASSERT_EQ(offered->text(), "c:\\b");

    GetParam().change(text);

    EXPECT_TRUE(offered->formats().isEmpty());
    EXPECT_FALSE(offered->hasFormat(kPlain));
    EXPECT_FALSE(offered->hasText());
    EXPECT_TRUE(offered->data(kPlain).isEmpty());
}

const ChangeCase kChanges[] = {
    {"TypedOverTheSelection", [](TextEditor& Text) { Text.ReplaceSelection("x"); }},
    {"TypedBeforeIt",
     [](TextEditor& Text) {
         Text.MoveCaret(At(0, 0), false);
         Text.ReplaceSelection("c:\\\r\n");
     }},
    {"Undone", [](TextEditor& Text) { ASSERT_TRUE(Text.Undo()); }},
    {"Cleared", [](TextEditor& Text) { Text.Clear(); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, AfterChange, ::testing::ValuesIn(kChanges),
                         [](const auto& Param) { return std::string(Param.param.name); });

// Ctrl+C makes no text, whatever the size; a paste gets the whole selection
// byte for byte, made once per paste, as the eager copy would have made it.
TEST_F(OfferedText, CtrlCMakesNoTextUntilAPaste)
{
    std::vector<std::string> lines;
    for (int line = 0; line < 50000; ++line) {
        lines.push_back("c:\\folder\\file_" + std::to_string(line) + (line == 777 ? "\xff\xfe" : ".txt"));
    }
    for (const std::string& line : lines) {
        text.AppendLine(line);
    }
    text.Select(At(3, 2), At(49998, 7));
    const QByteArray eager = TextInput::ClipboardText(text.SelectedText()).toUtf8();
    const std::uint64_t before = PrimarySelection::TextsMade();

    const QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(copying.HandleKey(key));
    EXPECT_EQ(PrimarySelection::TextsMade(), before);

    const QMimeData* onClipboard = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    ASSERT_NE(onClipboard, nullptr);
    EXPECT_EQ(onClipboard->formats(), QStringList({kPlain, kPlainUtf8}));
    EXPECT_EQ(PrimarySelection::TextsMade(), before);
    EXPECT_EQ(onClipboard->data(kPlainUtf8), eager);
    EXPECT_EQ(PrimarySelection::TextsMade(), before + 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(eager));
}

class CopiedThenChanged : public OfferedText, public ::testing::WithParamInterface<ChangeCase> {};

// The clipboard holds what was copied, as a user expects, through any edit or
// clear after Ctrl+C: the text is made just before the first of them.
TEST_P(CopiedThenChanged, StillPastesWhatWasCopied)
{
    AddLines({"c:\\a", "c:\\b"});
    text.MoveCaret(At(0, 0), false);
    text.ReplaceSelection("c:\\\r\n");
    text.Select(At(2, 0), At(2, 4));
    observer.keep = [this] { primary->KeepCopiedText(); };
    const QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(copying.HandleKey(key));

    const std::uint64_t before = PrimarySelection::TextsMade();
    GetParam().change(text);
    // Made once, at the change; each paste after it takes that copy.
    EXPECT_EQ(PrimarySelection::TextsMade(), before + 1);
    text.AppendLine("c:\\later");
    text.Clear();

    EXPECT_EQ(QApplication::clipboard()->text(), "c:\\b");
    EXPECT_EQ(QApplication::clipboard()->text(), "c:\\b");
    EXPECT_EQ(PrimarySelection::TextsMade(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CopiedThenChanged, ::testing::ValuesIn(kChanges),
                         [](const auto& Param) { return std::string(Param.param.name); });

// The clipboard keeps the offer after the view, and its text, are gone (in the
// order the view takes them down).
TEST(OfferedTextOfAView, IsNothingOnceTheViewIsGone)
{
    KeepingObserver observer;
    auto text = std::make_unique<TextEditor>(observer);
    auto primary = std::make_unique<PrimarySelection>(*text);
    text->AppendLine("c:\\a");
    text->SelectAll();
    const std::unique_ptr<QMimeData> offered = primary->SelectionData();
    ASSERT_TRUE(offered->hasText());

    primary.reset();
    text.reset();

    EXPECT_TRUE(offered->formats().isEmpty());
    EXPECT_FALSE(offered->hasText());
    EXPECT_TRUE(offered->data(kPlain).isEmpty());
}

} // namespace
