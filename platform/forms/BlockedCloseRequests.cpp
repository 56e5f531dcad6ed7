/*
 * Picks a window manager's request to close the watched form out of the raw xcb events while a
 * modal window is open, and reports it through the callback. The constructor looks up the two
 * atoms that nativeEventFilter() compares; built without xcb, the filter ignores every event.
 */
#include "BlockedCloseRequests.h"

#include <QGuiApplication>
#include <utility>

#if __has_include(<xcb/xcb.h>)
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#define TRELVIK_HAVE_XCB 1
#endif

namespace {

#ifdef TRELVIK_HAVE_XCB
std::uint32_t InternAtom(xcb_connection_t* Connection, const char* Name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(Connection, cookie, nullptr), &std::free);
    // Zero, X's null atom, stands for a failed lookup; as wmDeleteWindow_ it turns the filter off.
    return reply ? reply->atom : 0;
}
#endif

} // namespace

TBlockedCloseRequests::TBlockedCloseRequests(std::function<void()> OnRequest)
    : onRequest_(std::move(OnRequest))
{
#ifdef TRELVIK_HAVE_XCB
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) {
        wmProtocols_ = InternAtom(x11->connection(), "WM_PROTOCOLS");
        wmDeleteWindow_ = InternAtom(x11->connection(), "WM_DELETE_WINDOW");
    }
#endif
}

bool TBlockedCloseRequests::nativeEventFilter(const QByteArray& EventType, void* Message,
                                              qintptr* /*Result*/)
{
#ifdef TRELVIK_HAVE_XCB
    if (wmDeleteWindow_ == 0 || form_.isNull() || EventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(Message);
    // The top bit marks events sent by another client, as this request is: 0xA1 masks to 33,
    // XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (client->format == 32 && client->type == wmProtocols_ &&
        client->data.data32[0] == wmDeleteWindow_ &&
        client->window == static_cast<xcb_window_t>(form_->winId()) &&
        QGuiApplication::modalWindow() != nullptr) {
        onRequest_();
    }
#else
    (void)EventType;
    (void)Message;
#endif
    // False even after a match, so Qt still handles the event as usual.
    return false;
}
