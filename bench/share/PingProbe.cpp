// How long a window takes to answer the window manager's ping while it works.
//
//   trelvik_ping_probe WINDOW INTERVAL_MS STOP_FILE
//
// Every INTERVAL_MS it sends WINDOW a _NET_WM_PING, as a window manager does
// to tell a live window from a hung one, and times the answer, which a client
// sends back to the root window; it stops once STOP_FILE exists, and prints
// one line per ping: the milliseconds it took (pings still unanswered at the
// end count until then, marked "unanswered"). The answer comes from the
// client's event loop: a client that does not run it does not answer.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t Atom(xcb_connection_t* Connection, const char* Name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(Connection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

bool Exists(const char* Path)
{
    struct stat status {};
    return ::stat(Path, &status) == 0;
}

double Milliseconds(Clock::duration Duration)
{
    return std::chrono::duration<double, std::milli>(Duration).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WINDOW INTERVAL_MS STOP_FILE\n", argv[0]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const auto interval = std::chrono::milliseconds(std::atoi(argv[2]));
    const char* stopFile = argv[3];

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
    // Qt sends the answer to the root for structure notification and
    // substructure redirection, Wine for substructure notification and
    // redirection: the two notifications, which any number of clients may
    // select, are enough to receive either.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    std::map<std::uint32_t, Clock::time_point> pending;
    std::uint32_t next = 1;
    auto due = Clock::now();
    const int fd = xcb_get_file_descriptor(connection);
    while (!Exists(stopFile)) {
        const auto now = Clock::now();
        if (now >= due) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = ping;
            event.data.data32[1] = next; // the timestamp, echoed in the answer
            event.data.data32[2] = window;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
            xcb_flush(connection);
            pending[next++] = now;
            due += interval;
        }
        pollfd ready{fd, POLLIN, 0};
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        ::poll(&ready, 1, static_cast<int>(std::max<long long>(1, wait.count())));
        while (xcb_generic_event_t* generic = xcb_poll_for_event(connection)) {
            if ((generic->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* answer = reinterpret_cast<xcb_client_message_event_t*>(generic);
                if (answer->type == protocols && answer->data.data32[0] == ping) {
                    const auto sent = pending.find(answer->data.data32[1]);
                    if (sent != pending.end()) {
                        std::printf("%.2f\n", Milliseconds(Clock::now() - sent->second));
                        pending.erase(sent);
                    }
                }
            }
            std::free(generic);
        }
        if (xcb_connection_has_error(connection) != 0) {
            break;
        }
    }
    const auto end = Clock::now();
    for (const auto& [sequence, sent] : pending) {
        std::printf("%.2f unanswered\n", Milliseconds(end - sent));
    }
    xcb_disconnect(connection);
    return 0;
}
