// Pastes of the view's text on a real X server, taken by real X clients: xclip
// for each text target, and a receiver of the test's own on a connection of
// its own when the text must change halfway through a paste. The selection is
// several megabytes, so a paste comes in many pieces (INCR); what arrives must
// be byte for byte what Qt's clipboard makes of the same selection.

#include "KeepingObserver.h"
#include "PrimarySelection.h"
#include "XcbSelectionServer.h"

#include "TextEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <xcb/xcb.h>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

TextPos At(std::size_t Line, std::size_t Column)
{
    return {LineNumber{Line}, ByteColumn{Column}};
}

constexpr std::size_t kLines = 2000;

// About 4 MB: Cyrillic, a euro sign, a four-byte character, Latin-1 letters
// and bytes that are not UTF-8.
std::string LineText(std::size_t Line)
{
    std::string text = "c:\\\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0\\caf\xc3\xa9\\" + std::to_string(Line);
    text += Line % 101 == 0 ? "\xff" : "\xe2\x82\xac";
    text += Line % 97 == 0 ? "\xf0\x9f\x93\x81" : "";
    text += std::string(2000, static_cast<char>('a' + Line % 26));
    return text;
}

class PasteOnX11 : public ::testing::Test {
protected:
    PasteOnX11()
    {
        observer.keep = [this] {
            primary.KeepCopiedText();
            primary.KeepPastesInProgress();
        };
        for (std::size_t line = 0; line < kLines; ++line) {
            text.AppendLine(LineText(line));
        }
        text.Select(At(1, 5), At(kLines - 2, 1500));
    }

    // What Qt's clipboard makes of the selection: the bytes of text/plain.
    QByteArray MadeByQt() const { return primary.SelectionData()->data(QStringLiteral("text/plain")); }

    void Take(QClipboard::Mode Mode)
    {
        if (Mode == QClipboard::Clipboard) {
            primary.Copy();
        } else {
            primary.Offer();
        }
        ASSERT_TRUE(Mode == QClipboard::Clipboard ? QApplication::clipboard()->ownsClipboard()
                                                  : QApplication::clipboard()->ownsSelection());
    }

    KeepingObserver observer;
    TextEditor text{observer};
    PrimarySelection primary{text};
};

// Runs xclip to paste the selection as Target, with the event loop running.
QByteArray PasteWithXclip(const char* Selection, const char* Target)
{
    QProcess xclip;
    QEventLoop loop;
    QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                         QString::fromLatin1(Selection), QStringLiteral("-t"),
                                         QString::fromLatin1(Target)});
    loop.exec();
    EXPECT_EQ(xclip.state(), QProcess::NotRunning) << "xclip did not finish";
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    return xclip.readAllStandardOutput();
}

struct TargetCase {
    const char* name;
    friend void PrintTo(const TargetCase& Case, std::ostream* Out) { *Out << Case.name; }
    const char* selection;
    QClipboard::Mode mode;
    const char* target;
    bool latin1;
};

class PastedAs : public PasteOnX11, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(PastedAs, IsWhatQtsClipboardMakesInPieces)
{
    QByteArray expected = MadeByQt();
    if (GetParam().latin1) {
        expected = QString::fromUtf8(expected).toLatin1();
    }
    Take(GetParam().mode);
    const std::uint64_t textsBefore = PrimarySelection::TextsMade();
    const std::uint64_t piecesBefore = XcbSelectionServer::PiecesSent();

    const QByteArray pasted = PasteWithXclip(GetParam().selection, GetParam().target);

    EXPECT_EQ(pasted.size(), expected.size());
    EXPECT_TRUE(pasted == expected) << "the paste differs from Qt's text";
    // Made once, for this paste, and sent in many pieces.
    EXPECT_EQ(PrimarySelection::TextsMade(), textsBefore + 1);
    EXPECT_GT(XcbSelectionServer::PiecesSent(), piecesBefore + 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PastedAs,
    ::testing::Values(TargetCase{"ClipboardUtf8String", "clipboard", QClipboard::Clipboard, "UTF8_STRING", false},
                      TargetCase{"ClipboardString", "clipboard", QClipboard::Clipboard, "STRING", true},
                      TargetCase{"ClipboardText", "clipboard", QClipboard::Clipboard, "TEXT", true},
                      TargetCase{"ClipboardTextPlain", "clipboard", QClipboard::Clipboard, "text/plain", false},
                      TargetCase{"ClipboardTextPlainUtf8", "clipboard", QClipboard::Clipboard,
                                 "text/plain;charset=utf-8", false},
                      TargetCase{"PrimaryUtf8String", "primary", QClipboard::Selection, "UTF8_STRING", false},
                      TargetCase{"PrimaryString", "primary", QClipboard::Selection, "STRING", true}),
    [](const auto& Param) { return std::string(Param.param.name); });

// A pasting program of the test's own, on a connection of its own, that takes
// the pieces only when the test lets it, with the application's event loop
// run in between.
class SlowReceiver {
public:
    SlowReceiver() : connection_(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        property_ = Atom("TRELVIK_TEST_PASTE");
    }
    ~SlowReceiver() { xcb_disconnect(connection_); }
    SlowReceiver(const SlowReceiver&) = delete;
    SlowReceiver& operator=(const SlowReceiver&) = delete;

    // Asks for the selection and takes the answer; true when it comes in pieces.
    bool Ask(const char* Selection)
    {
        xcb_convert_selection(connection_, window_, Atom(Selection), Atom("UTF8_STRING"), property_,
                              XCB_CURRENT_TIME);
        xcb_flush(connection_);
        if (!WaitFor(XCB_SELECTION_NOTIFY)) {
            return false;
        }
        const auto answer = TakeProperty();
        return answer && answer->type == Atom("INCR");
    }

    // Takes the next piece; an empty one ends the paste.
    std::optional<QByteArray> NextPiece()
    {
        for (;;) {
            const auto event = WaitFor(XCB_PROPERTY_NOTIFY);
            if (!event) {
                return std::nullopt;
            }
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (change->atom == property_ && change->state == XCB_PROPERTY_NEW_VALUE) {
                break;
            }
        }
        const auto piece = TakeProperty();
        if (!piece) {
            return std::nullopt;
        }
        return QByteArray(static_cast<const char*>(xcb_get_property_value(piece.get())),
                          xcb_get_property_value_length(piece.get()));
    }

private:
    xcb_atom_t Atom(const char* Name)
    {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(
                connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name),
                nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    // The application's events are handled while the receiver waits: the
    // owner of the selection is this very process.
    Reply<xcb_generic_event_t> WaitFor(std::uint8_t Type)
    {
        const QDeadlineTimer giveUp(60000);
        while (!giveUp.hasExpired()) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
                Reply<xcb_generic_event_t> event(raw, &std::free);
                if ((event->response_type & 0x7F) == Type) {
                    return event;
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ADD_FAILURE() << "no event " << int{Type} << " from the owner";
        return {nullptr, &std::free};
    }

    Reply<xcb_get_property_reply_t> TakeProperty()
    {
        return {xcb_get_property_reply(connection_,
                                       xcb_get_property(connection_, 1, window_, property_,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 0x3FFFFFFF),
                                       nullptr),
                &std::free};
    }

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    xcb_atom_t property_ = XCB_ATOM_NONE;
};

struct EditCase {
    const char* name;
    friend void PrintTo(const EditCase& Case, std::ostream* Out) { *Out << Case.name; }
    const char* selection;
    QClipboard::Mode mode;
    std::function<void(TextEditor&)> change;
};

class EditedDuringAPaste : public PasteOnX11, public ::testing::WithParamInterface<EditCase> {};

// The text changes after the first piece has gone: the paste still receives
// the text of the moment it began, as it did when Qt made it whole first.
TEST_P(EditedDuringAPaste, ReceivesTheTextItBeganWith)
{
    const QByteArray expected = MadeByQt();
    Take(GetParam().mode);
    SlowReceiver receiver;
    ASSERT_TRUE(receiver.Ask(GetParam().selection));
    std::optional<QByteArray> piece = receiver.NextPiece();
    ASSERT_TRUE(piece && !piece->isEmpty());
    QByteArray pasted = *piece;
    ASSERT_LT(pasted.size(), expected.size());

    GetParam().change(text);
    while ((piece = receiver.NextPiece()) && !piece->isEmpty()) {
        pasted += *piece;
    }

    ASSERT_TRUE(piece.has_value()) << "the paste did not end";
    EXPECT_EQ(pasted.size(), expected.size());
    EXPECT_TRUE(pasted == expected) << "the paste differs from the text it began with";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditedDuringAPaste,
    ::testing::Values(EditCase{"ClipboardTypedOver", "CLIPBOARD", QClipboard::Clipboard,
                               [](TextEditor& Text) {
                                   Text.Select(At(100, 0), At(1500, 10));
                                   Text.ReplaceSelection("typed");
                               }},
                      EditCase{"ClipboardCleared", "CLIPBOARD", QClipboard::Clipboard,
                               [](TextEditor& Text) { Text.Clear(); }},
                      EditCase{"PrimaryTypedOver", "PRIMARY", QClipboard::Selection,
                               [](TextEditor& Text) {
                                   Text.Select(At(100, 0), At(1500, 10));
                                   Text.ReplaceSelection("typed");
                               }},
                      EditCase{"PrimaryCleared", "PRIMARY", QClipboard::Selection,
                               [](TextEditor& Text) { Text.Clear(); }}),
    [](const auto& Param) { return std::string(Param.param.name); });

} // namespace

// These need the real X server that tests/with-xvfb.sh starts.
int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
