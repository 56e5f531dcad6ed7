// Pastes of the view's text served on X11 a piece at a time.

#include "XcbSelectionServer.h"

#include <QtGlobal>

#include <atomic>

namespace {

std::atomic<std::uint64_t> gPiecesSent{0};
std::atomic<std::uint64_t> gPastesServed{0};

} // namespace

#if defined(Q_OS_WIN)

void XcbSelectionServer::InstallOnce() {}

#else

#include "PasteStream.h"

#include <QAbstractNativeEventFilter>
#include <QBasicTimer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimerEvent>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <xcb/xcb.h>

namespace {

// The size of a piece. Each piece costs the X server and the pasting program
// a round trip, so pieces must not be small; but the X server's cost per byte
// grows with the piece (in a profile of Xvfb, copies inside its own buffers
// while it writes a large reply out in parts). Qt's clipboard sends pieces as
// large as a request may be (16 MB with BIG-REQUESTS), and Xvfb serves those
// several times slower than pieces of a few hundred KiB (bench/clipboard;
// docs/performance.md).
constexpr std::size_t kPieceBytes = std::size_t{512} << 10;
// A pasting program that has not taken a piece for this long is taken for
// gone, as Qt's clipboard does.
constexpr int kTransferTimeoutMs = 5000;

using ReplyDeleter = decltype(&std::free);

xcb_atom_t InternAtom(xcb_connection_t* Connection, const char* Name)
{
    const auto cookie =
        xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name);
    const std::unique_ptr<xcb_intern_atom_reply_t, ReplyDeleter> reply(
        xcb_intern_atom_reply(Connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// How a target's bytes are made from the pasted UTF-8, as Qt's clipboard
// makes them: STRING and TEXT are Latin-1, every character beyond it '?'.
enum class Encoding { Utf8, Latin1 };

struct Target {
    xcb_atom_t type;
    Encoding encoding;
};

struct Atoms {
    explicit Atoms(xcb_connection_t* Connection)
        : clipboard(InternAtom(Connection, "CLIPBOARD")),
          utf8String(InternAtom(Connection, "UTF8_STRING")),
          text(InternAtom(Connection, "TEXT")), incr(InternAtom(Connection, "INCR")),
          textPlain(InternAtom(Connection, "text/plain")),
          textPlainUtf8(InternAtom(Connection, "text/plain;charset=utf-8"))
    {
    }

    // The text targets Qt offers for plain text; others are left to Qt.
    std::optional<Target> TextTarget(xcb_atom_t Requested) const
    {
        if (Requested == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        if (Requested == utf8String || Requested == textPlain || Requested == textPlainUtf8) {
            return Target{Requested, Encoding::Utf8};
        }
        if (Requested == XCB_ATOM_STRING || Requested == text) {
            return Target{Requested, Encoding::Latin1};
        }
        return std::nullopt;
    }

    std::optional<QClipboard::Mode> ModeOf(xcb_atom_t Selection) const
    {
        if (Selection == XCB_ATOM_PRIMARY) {
            return QClipboard::Selection;
        }
        if (Selection == clipboard) {
            return QClipboard::Clipboard;
        }
        return std::nullopt;
    }

    xcb_atom_t clipboard, utf8String, text, incr, textPlain, textPlainUtf8;
};

QByteArray Encoded(QByteArray Piece, Encoding As)
{
    if (As == Encoding::Latin1) {
        return QString::fromUtf8(Piece).toLatin1();
    }
    return Piece;
}

// One paste being served: the pasting program deletes the property to ask
// for the next piece, and an empty piece ends it.
struct Transfer {
    std::unique_ptr<PasteStream> stream;
    Target target;
    // Made ahead, while the pasting program takes the one before.
    QByteArray nextPiece;
    QDeadlineTimer givenUpAt;
};

class Server final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit Server(xcb_connection_t* Connection)
        : connection_(Connection), atoms_(Connection),
          pieceBytes_(std::min(kPieceBytes, MaxPropertyBytes(Connection)))
    {
    }

    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* /*Result*/) override
    {
        if (EventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(Message);
        switch (event->response_type & 0x7FU) {
        case XCB_SELECTION_REQUEST:
            return Serve(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
        case XCB_PROPERTY_NOTIFY:
            return Continue(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
        default:
            return false;
        }
    }

protected:
    void timerEvent(QTimerEvent* Event) override
    {
        if (Event->timerId() != watch_.timerId()) {
            QObject::timerEvent(Event);
            return;
        }
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            it = it->second.givenUpAt.hasExpired() ? Drop(it) : std::next(it);
        }
    }

private:
    using Key = std::pair<xcb_window_t, xcb_atom_t>;
    using Transfers = std::map<Key, Transfer>;

    static std::size_t MaxPropertyBytes(xcb_connection_t* Connection)
    {
        // The request's header, and the length a big request adds to it.
        constexpr std::size_t header = sizeof(xcb_change_property_request_t) + 4;
        return std::size_t{xcb_get_maximum_request_length(Connection)} * 4 - header;
    }

    bool Serve(const xcb_selection_request_event_t& Request)
    {
        const std::optional<QClipboard::Mode> mode = atoms_.ModeOf(Request.selection);
        const std::optional<Target> target = atoms_.TextTarget(Request.target);
        if (!mode || !target) {
            return false;
        }
        const auto* data =
            dynamic_cast<const StreamedText*>(QGuiApplication::clipboard()->mimeData(*mode));
        if (data == nullptr) {
            return false;
        }
        std::unique_ptr<PasteStream> stream = data->OpenPaste();
        if (!stream) {
            return false; // Qt refuses it, as it refuses a selection that offers nothing.
        }
        // An obsolete client names no property: the target is used.
        const xcb_atom_t property = Request.property == XCB_ATOM_NONE ? Request.target : Request.property;
        const Key key{Request.requestor, property};
        if (transfers_.contains(key)) {
            Drop(transfers_.find(key));
        }
        ++gPastesServed;
        const std::uint64_t sizeHint = stream->RemainingHint();
        QByteArray first = Encoded(stream->Next(pieceBytes_), target->encoding);
        if (stream->AtEnd()) {
            SetProperty(key, target->type, first);
        } else {
            Watch(Request.requestor);
            // The size is only a lower bound to the pasting program; 32 bits of it.
            const auto size32 = static_cast<std::uint32_t>(sizeHint);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, Request.requestor, property,
                                atoms_.incr, 32, 1, &size32);
            transfers_.emplace(key, Transfer{.stream = std::move(stream),
                                             .target = *target,
                                             .nextPiece = std::move(first),
                                             .givenUpAt = QDeadlineTimer(kTransferTimeoutMs)});
            if (!watch_.isActive()) {
                watch_.start(1000, this);
            }
        }
        Notify(Request, property);
        xcb_flush(connection_);
        return true;
    }

    bool Continue(const xcb_property_notify_event_t& Event)
    {
        const auto it = transfers_.find(Key{Event.window, Event.atom});
        if (it == transfers_.end()) {
            return false;
        }
        if (Event.state != XCB_PROPERTY_DELETE) {
            return true; // Our own piece arriving.
        }
        Transfer& transfer = it->second;
        if (transfer.nextPiece.isEmpty() && transfer.stream->Lost()) {
            // Better no end than an end that passes for the whole text.
            Drop(it);
            return true;
        }
        transfer.givenUpAt = QDeadlineTimer(kTransferTimeoutMs);
        SetProperty(it->first, transfer.target.type, transfer.nextPiece);
        if (transfer.nextPiece.isEmpty()) {
            // An empty piece ends the paste.
            Drop(it);
            return true;
        }
        xcb_flush(connection_);
        ++gPiecesSent;
        transfer.nextPiece = transfer.stream->AtEnd()
                                 ? QByteArray()
                                 : Encoded(transfer.stream->Next(pieceBytes_), transfer.target.encoding);
        return true;
    }

    Transfers::iterator Drop(Transfers::iterator At)
    {
        const xcb_window_t requestor = At->first.first;
        auto next = transfers_.erase(At);
        const bool stillWatched = std::any_of(transfers_.begin(), transfers_.end(),
                                              [&](const auto& Other) { return Other.first.first == requestor; });
        if (!stillWatched) {
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &none);
            xcb_flush(connection_);
        }
        if (transfers_.empty()) {
            watch_.stop();
        }
        return next;
    }

    void Watch(xcb_window_t Requestor)
    {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, Requestor, XCB_CW_EVENT_MASK, &mask);
    }

    void SetProperty(const Key& At, xcb_atom_t Type, const QByteArray& Bytes)
    {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, At.first, At.second, Type, 8,
                            static_cast<std::uint32_t>(Bytes.size()), Bytes.constData());
    }

    void Notify(const xcb_selection_request_event_t& Request, xcb_atom_t Property)
    {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = Request.time;
        notify.requestor = Request.requestor;
        notify.selection = Request.selection;
        notify.target = Request.target;
        notify.property = Property;
        // Events are sent as 32 bytes.
        std::array<char, 32> padded{};
        std::memcpy(padded.data(), &notify, sizeof notify);
        xcb_send_event(connection_, 0, Request.requestor, XCB_EVENT_MASK_NO_EVENT, padded.data());
    }

    xcb_connection_t* connection_;
    Atoms atoms_;
    std::size_t pieceBytes_;
    Transfers transfers_;
    QBasicTimer watch_;
};

} // namespace

void XcbSelectionServer::InstallOnce()
{
    static QPointer<Server> installed;
    if (!installed.isNull() || qGuiApp == nullptr || QGuiApplication::platformName() != u"xcb") {
        return;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    // The application owns it, and its filter goes with it.
    installed = new Server(x11->connection());
    installed->setParent(qGuiApp);
    qGuiApp->installNativeEventFilter(installed.data());
}

#endif

std::uint64_t XcbSelectionServer::PiecesSent()
{
    return gPiecesSent.load();
}

std::uint64_t XcbSelectionServer::PastesServed()
{
    return gPastesServed.load();
}
