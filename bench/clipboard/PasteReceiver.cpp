// A pasting program that costs as little as a paste can: it asks for a
// selection and writes what it receives, piece by piece (INCR), straight to a
// file, where xclip gathers the whole text in memory first. Or, as a probe, it
// asks for the selection's targets again and again and reports how long each
// answer took: the owner answers them from its event loop, so the longest
// wait is how long that loop was kept busy.
// Usage: trelvik_paste_receiver paste SELECTION TARGET OUTPUT
//        trelvik_paste_receiver probe SELECTION INTERVAL_MS   (until SIGTERM)

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

// XCB hands out replies and events as malloc'ed blocks the caller must free. The deleter is a
// function pointer, so &std::free has to be passed even for an empty Reply.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The signal handler writes this, hence the type: a volatile sig_atomic_t is what a handler may
// set.
volatile std::sig_atomic_t gStop = 0;

// Owns the X connection for one run. Copying is deleted because a second owner would disconnect
// the same handle again.
struct Connection {
    Connection() : handle(xcb_connect(nullptr, nullptr)) {}
    ~Connection() { xcb_disconnect(handle); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    xcb_connection_t* handle;
};

// Blocks for a round trip to the server. The 0 is only_if_exists, so an unknown name is created; a
// missing reply gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* Conn, const std::string& Name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(Conn, xcb_intern_atom(Conn, 0, static_cast<std::uint16_t>(Name.size()), Name.c_str()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window is never mapped; it only serves as the requestor of the selection. PropertyChange has
// to be selected here, or the notifications that announce INCR pieces would not arrive and Paste
// would time out.
xcb_window_t MakeWindow(xcb_connection_t* Conn)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data;
    const xcb_window_t window = xcb_generate_id(Conn);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(Conn);
    return window;
}

// Waits for the next event of the type, or gives up after the timeout, or
// once SIGTERM came.
Reply<xcb_generic_event_t> WaitFor(xcb_connection_t* Conn, std::uint8_t Type, int TimeoutMs)
{
    // Fixed once, so a stream of unrelated events cannot stretch the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (gStop == 0) {
        // Events of other types are taken off the queue and dropped, so a caller must wait for
        // them in the order it needs them.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(Conn)) {
            Reply<xcb_generic_event_t> event(raw, &std::free);
            // The top bit marks an event sent by another client, as a selection owner's answer is.
            // SelectionNotify is 31 and arrives as 159; the mask brings it back to 31.
            if ((event->response_type & 0x7F) == Type) {
                return event;
            }
        }
        if (xcb_connection_has_error(Conn) != 0) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd fd{xcb_get_file_descriptor(Conn), POLLIN, 0};
        // Sleeps at most 200 ms at a time, so a SIGTERM that lands just before poll is still
        // noticed soon: with 10000 ms left it polls for 200 and checks gStop again.
        poll(&fd, 1, static_cast<int>(std::min<long>(left, 200)));
    }
    return {nullptr, &std::free};
}

// Reads the property and deletes it in one request (the 1). In an INCR transfer the deletion is
// what asks the owner for the next piece. The length counts 4-byte units and is large enough to
// take the whole value at once, which matters because the server deletes only when nothing is left
// unread.
Reply<xcb_get_property_reply_t> TakeProperty(xcb_connection_t* Conn, xcb_window_t Window, xcb_atom_t Property)
{
    return {xcb_get_property_reply(
                Conn, xcb_get_property(Conn, 1, Window, Property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x3FFFFFFF), nullptr),
            &std::free};
}

bool WriteAll(int Fd, const char* Bytes, std::size_t Size)
{
    // write may accept less than it was given: if 4 of 10 bytes go out, the pointer moves on by 4
    // and the loop retries the other 6.
    while (Size > 0) {
        const ssize_t written = write(Fd, Bytes, Size);
        if (written <= 0) {
            return false;
        }
        Bytes += written;
        Size -= static_cast<std::size_t>(written);
    }
    return true;
}

int Paste(const char* Selection, const char* Target, const char* Output)
{
    Connection conn;
    xcb_connection_t* c = conn.handle;
    const xcb_window_t window = MakeWindow(c);
    const xcb_atom_t property = Atom(c, "TRELVIK_PASTE");
    const xcb_atom_t incr = Atom(c, "INCR");
    xcb_convert_selection(c, window, Atom(c, Selection), Atom(c, Target), property, XCB_CURRENT_TIME);
    xcb_flush(c);
    const auto notify = WaitFor(c, XCB_SELECTION_NOTIFY, 60000);
    // The owner, or the server when there is no owner, reports a refusal as a notify without a
    // property. A timeout or SIGTERM gives a null event and ends here too.
    if (!notify || reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property == XCB_ATOM_NONE) {
        std::fprintf(stderr, "paste refused\n");
        return 1;
    }
    const int out = creat(Output, 0644);
    if (out < 0) {
        std::perror(Output);
        return 1;
    }
    std::uint64_t total = 0;
    std::uint64_t pieces = 0;
    // If the owner chose INCR, this reads only its marker, and deleting the marker starts the
    // transfer.
    auto first = TakeProperty(c, window, property);
    if (!first) {
        return 1;
    }
    // Any other type means the whole selection is already in this reply, so the count of pieces
    // stays 0.
    if (first->type != incr) {
        total = static_cast<std::uint64_t>(xcb_get_property_value_length(first.get()));
        WriteAll(out, static_cast<const char*>(xcb_get_property_value(first.get())), total);
    } else {
        xcb_flush(c);
        for (;;) {
            // The 10 seconds apply to each wait, not to the whole transfer, so a long paste may go
            // on as long as pieces keep coming.
            const auto event = WaitFor(c, XCB_PROPERTY_NOTIFY, 10000);
            if (!event) {
                std::fprintf(stderr, "paste stalled after %llu bytes\n", static_cast<unsigned long long>(total));
                return 1;
            }
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            // Our own deletions raise notifications on the same property too; only a new value
            // means there is a piece to read.
            if (change->atom != property || change->state != XCB_PROPERTY_NEW_VALUE) {
                continue;
            }
            const auto piece = TakeProperty(c, window, property);
            if (!piece) {
                return 1;
            }
            const auto size = static_cast<std::size_t>(xcb_get_property_value_length(piece.get()));
            // An empty piece is how the owner ends an INCR transfer. It has been read, and so
            // deleted, like the others.
            if (size == 0) {
                break;
            }
            ++pieces;
            total += size;
            if (!WriteAll(out, static_cast<const char*>(xcb_get_property_value(piece.get())), size)) {
                std::perror(Output);
                return 1;
            }
        }
    }
    close(out);
    std::printf("received %llu bytes in %llu pieces\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(pieces));
    return 0;
}

int Probe(const char* Selection, int IntervalMs)
{
    Connection conn;
    xcb_connection_t* c = conn.handle;
    const xcb_window_t window = MakeWindow(c);
    const xcb_atom_t selection = Atom(c, Selection);
    const xcb_atom_t targets = Atom(c, "TARGETS");
    const xcb_atom_t property = Atom(c, "TRELVIK_PROBE");
    std::vector<double> waits;
    while (gStop == 0) {
        const auto start = Clock::now();
        xcb_convert_selection(c, window, selection, targets, property, XCB_CURRENT_TIME);
        xcb_flush(c);
        // Only answered requests are recorded, refusals included. A wait cut short by SIGTERM or
        // by the ten minute limit returns null and leaves no sample.
        if (WaitFor(c, XCB_SELECTION_NOTIFY, 600000)) {
            waits.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            // The contents do not matter; this removes the answer from the window before the next
            // request, after the time has been taken.
            TakeProperty(c, window, property);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(IntervalMs));
    }
    std::sort(waits.begin(), waits.end());
    // With an even count this is the upper of the two middle values: for 4 waits it takes index 2,
    // the third smallest. Times are in seconds.
    const double median = waits.empty() ? 0 : waits[waits.size() / 2];
    const double longest = waits.empty() ? 0 : waits.back();
    std::printf("%zu %.4f %.4f\n", waits.size(), median, longest);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The handler only sets the flag, so a probe leaves its loop normally and still prints its
    // figures.
    std::signal(SIGTERM, [](int) { gStop = 1; });
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "paste" && argc == 5) {
        return Paste(argv[2], argv[3], argv[4]);
    }
    if (mode == "probe" && argc == 4) {
        return Probe(argv[2], std::atoi(argv[3]));
    }
    std::fprintf(stderr, "usage: %s paste SELECTION TARGET OUTPUT | probe SELECTION INTERVAL_MS\n", argv[0]);
    return 2;
}
