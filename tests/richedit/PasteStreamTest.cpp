// A paste read a piece at a time receives exactly what a paste of the whole
// text receives, whatever the size of the pieces and wherever a piece falls
// inside a character; and a text edited while a paste reads it still gives the
// paste the bytes it had when the paste began.

#include "KeepingObserver.h"
#include "PasteStream.h"
#include "PrimarySelection.h"

#include "TextEditor.h"

#include <QMimeData>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

TextPos At(std::size_t Line, std::size_t Column)
{
    return {LineNumber{Line}, ByteColumn{Column}};
}

// Lines with characters of two, three and four bytes and bytes that are not
// UTF-8, so that pieces end inside each kind.
std::vector<std::string> MixedLines()
{
    std::vector<std::string> lines;
    for (int line = 0; line < 400; ++line) {
        std::string text = "c:\\\xd0\x9c\xd1\x83\xd0\xb7\\" + std::to_string(line);
        text += line % 7 == 0 ? "\xff\xfe" : "\xe2\x82\xac";
        text += line % 5 == 0 ? "\xf0\x9f\x98\x80" : "\xc3\xa9";
        text += std::string(static_cast<std::size_t>(line % 13), 'x');
        lines.push_back(text);
    }
    lines.emplace_back("");
    lines.emplace_back("c:\\last");
    return lines;
}

class Streamed : public ::testing::Test {
protected:
    Streamed()
    {
        observer.keep = [this] { PasteStream::KeepAllReading(text); };
        for (const std::string& line : MixedLines()) {
            text.AppendLine(line);
        }
    }

    // What a paste of the whole gets, through Qt's clipboard.
    QByteArray WholePaste(TextPos From, TextPos To)
    {
        text.Select(From, To);
        return primary.SelectionData()->data(QStringLiteral("text/plain"));
    }

    KeepingObserver observer;
    TextEditor text{observer};
    PrimarySelection primary{text};
};

struct PieceCase {
    const char* name;
    friend void PrintTo(const PieceCase& Case, std::ostream* Out) { *Out << Case.name; }
    std::size_t pieceBytes;
    TextPos from, to;
};

class PiecesOf : public Streamed, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(PiecesOf, MakeTheWholePasteAndEndOnCharacters)
{
    const QByteArray whole = WholePaste(GetParam().from, GetParam().to);
    ASSERT_FALSE(whole.isEmpty());

    PasteStream stream(text, GetParam().from, GetParam().to);
    QByteArray joined;
    QByteArray latin1;
    int pieces = 0;
    while (!stream.AtEnd()) {
        const QByteArray piece = stream.Next(GetParam().pieceBytes);
        ASSERT_FALSE(piece.isEmpty());
        ASSERT_LE(static_cast<std::size_t>(piece.size()), GetParam().pieceBytes);
        // Each piece stands on its own, so STRING's Latin-1 can be made per piece.
        ASSERT_TRUE(QByteArrayView(piece).isValidUtf8()) << "piece " << pieces;
        joined += piece;
        latin1 += QString::fromUtf8(piece).toLatin1();
        ++pieces;
    }

    EXPECT_EQ(joined, whole);
    EXPECT_EQ(latin1, QString::fromUtf8(whole).toLatin1());
    EXPECT_TRUE(stream.Next(GetParam().pieceBytes).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PiecesOf,
    ::testing::Values(PieceCase{"FourBytes", 4, At(0, 0), At(401, 7)},
                      PieceCase{"FiveBytesFromInsideALine", 5, At(3, 4), At(390, 9)},
                      PieceCase{"SevenBytes", 7, At(0, 3), At(399, 5)},
                      PieceCase{"LongerThanALine", 61, At(0, 0), At(401, 7)},
                      PieceCase{"AcrossManyLines", 4096, At(1, 0), At(401, 3)},
                      PieceCase{"LargerThanTheText", std::size_t{1} << 24, At(0, 0), At(401, 7)},
                      PieceCase{"WithinOneLine", 3, At(5, 3), At(5, 14)}),
    [](const auto& Param) { return std::string(Param.param.name); });

struct EditCase {
    const char* name;
    friend void PrintTo(const EditCase& Case, std::ostream* Out) { *Out << Case.name; }
    std::function<void(TextEditor&)> change;
};

class EditedWhileRead : public Streamed, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditedWhileRead, StillGivesTheTextOfItsStart)
{
    const QByteArray whole = WholePaste(At(2, 1), At(300, 4));
    PasteStream stream(text, At(2, 1), At(300, 4));
    QByteArray joined = stream.Next(1000);

    GetParam().change(text);
    while (!stream.AtEnd()) {
        joined += stream.Next(777);
    }

    EXPECT_EQ(joined, whole);
    EXPECT_FALSE(stream.Lost());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditedWhileRead,
    ::testing::Values(EditCase{"TypedInsideTheRest",
                               [](TextEditor& Text) {
                                   Text.Select(At(200, 0), At(250, 3));
                                   Text.ReplaceSelection("typed");
                               }},
                      EditCase{"Cleared", [](TextEditor& Text) { Text.Clear(); }},
                      EditCase{"MostOfItErased",
                               [](TextEditor& Text) {
                                   Text.Select(At(0, 0), At(400, 0));
                                   Text.EraseSelection();
                               }}),
    [](const auto& Param) { return std::string(Param.param.name); });

// A stream over another text is left as it is by this text's edits.
TEST_F(Streamed, AnEditKeepsOnlyTheStreamsOfItsText)
{
    KeepingObserver otherObserver;
    TextEditor other{otherObserver};
    other.AppendLine("c:\\other");
    PasteStream ofOther(other, At(0, 0), At(0, 8));
    PasteStream ofThis(text, At(0, 0), At(401, 7));

    text.Clear();

    // The other stream still reads its text: a change there shows.
    other.Select(At(0, 3), At(0, 8));
    other.ReplaceSelection("OTHER");
    EXPECT_EQ(ofOther.Next(100), "c:\\OTHER");
    EXPECT_FALSE(ofThis.AtEnd());
}

// Text already made whole (what Ctrl+C kept before an edit) is handed out in
// pieces as it is.
TEST(StreamOfMadeText, GivesItsBytes)
{
    const QByteArray made("c:\\a\nc:\\\xd0\x9c\xd1\x83\xd0\xb7");
    PasteStream stream(made);
    QByteArray joined;
    while (!stream.AtEnd()) {
        joined += stream.Next(4);
    }
    EXPECT_EQ(joined, made);
}

} // namespace
