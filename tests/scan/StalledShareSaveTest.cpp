// The scan command saving its listing onto a real FUSE share whose server
// stops answering mid-write, on a real X server: the window answers the
// window manager's ping throughout, typing reaches nothing that is being
// saved, and the save ends in the file or in the error box.

#include "Application.h"
#include "FuseMount.h"
#include "LabelAndButton.h"
#include "ModalAnswerer.h"
#include "RichEdit.h"
#include "TempTree.h"
#include "Unit1.h"
#include "WholeFile.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <qpa/qwindowsysteminterface.h>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace fs = std::filesystem;
using fusetest::FuseMount;
using fusetest::TFuseBehaviour;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the server's reply, so each call costs a round trip. The 0 lets the server create the
// atom if nobody has named it yet, and a failed request gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* Connection, const char* Name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(Connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Pings a window as a window manager does (_NET_WM_PING, every Interval) from
// an X connection and a thread of its own, and times the answers, which the
// window's event loop sends to the root window. Stop() gives the time each
// ping took, a ping still unanswered counting until then.
class TPingProbe {
public:
    // The connection is opened and checked on the caller's thread, so a missing server is thrown
    // to the test and not lost inside the thread. xcb_connect gives an object even when it fails,
    // and that object still has to be disconnected, which the member does during the throw.
    TPingProbe(xcb_window_t Window, std::chrono::milliseconds Interval)
        : connection_(xcb_connect(nullptr, nullptr), &xcb_disconnect)
    {
        if (xcb_connection_has_error(connection_.get()) != 0) {
            throw std::runtime_error("no X server for the ping probe");
        }
        thread_ = std::thread([this, Window, Interval] { Run(Window, Interval); });
    }
    // A std::thread destroyed while joinable ends the program, so a test that leaves early without
    // calling Stop() is joined here.
    ~TPingProbe()
    {
        if (thread_.joinable()) {
            Stop();
        }
    }
    TPingProbe(const TPingProbe&) = delete;
    TPingProbe& operator=(const TPingProbe&) = delete;

    // The join comes before the read because answers_ has no lock: the thread alone writes it
    // until it ends. Call this once at most, since joining a second time throws.
    std::vector<double> Stop()
    {
        stop_ = true;
        thread_.join();
        return answers_;
    }

private:
    void Run(xcb_window_t Window, std::chrono::milliseconds Interval)
    {
        xcb_connection_t* connection = connection_.get();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
        const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Must come before the first ping, or an answer sent to the root could pass unseen. Event
        // masks are kept per client, so this changes nothing for the others watching the root.
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        std::map<std::uint32_t, Clock::time_point> pending;
        std::uint32_t next = 1;
        auto due = Clock::now();
        while (!stop_) {
            if (Clock::now() >= due) {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = Window;
                event.type = protocols;
                event.data.data32[0] = ping;
                event.data.data32[1] = next; // the timestamp, echoed in the answer
                event.data.data32[2] = Window;
                // With an empty event mask the server delivers the event to the client that
                // created the window, which is how it reaches the application.
                xcb_send_event(connection, 0, Window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&event));
                // xcb buffers requests; without the flush the ping could sit here while its time
                // was already running.
                xcb_flush(connection);
                pending[next++] = Clock::now();
                // Counted from the planned time and not from now, so a late turn does not stretch
                // the schedule: at 20 ms the pings are due at 0, 20, 40 and so on.
                due += Interval;
            }
            // Waits 2 ms at most, so that stop_ and the next due time are looked at often. The
            // result is not needed, as the queue is drained either way.
            pollfd ready{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&ready, 1, 2);
            while (xcb_generic_event_t* generic = xcb_poll_for_event(connection)) {
                const auto* answer = reinterpret_cast<xcb_client_message_event_t*>(generic);
                // The top bit marks an event made by a send request, as the answers are: 161 &
                // 0x7f is 33, XCB_CLIENT_MESSAGE. The other fields are read only once the type is
                // known.
                if ((generic->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                    answer->type == protocols && answer->data.data32[0] == ping) {
                    // A number that is not pending, such as one from another pinger or a repeated
                    // answer, is ignored.
                    if (const auto sent = pending.find(answer->data.data32[1]);
                        sent != pending.end()) {
                        answers_.push_back(Milliseconds(Clock::now() - sent->second));
                        pending.erase(sent);
                    }
                }
                std::free(generic);
            }
        }
        // Without these a frozen window would look quick, as only its answered pings would count.
        // If it stops answering 200 ms before Stop(), the oldest ping left adds about 200 ms.
        for (const auto& [sequence, sent] : pending) {
            answers_.push_back(Milliseconds(Clock::now() - sent));
        }
    }

    static double Milliseconds(Clock::duration Duration)
    {
        return std::chrono::duration<double, std::milli>(Duration).count();
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    std::atomic<bool> stop_{false};
    std::vector<double> answers_;
    std::thread thread_;
};

// Takes a copy because it sorts. The empty case has to return first, since back() needs an
// element. For an even count the median is the upper of the middle two: index 2 of 4.
std::string Summary(std::vector<double> Answers)
{
    if (Answers.empty()) {
        return "no pings";
    }
    std::sort(Answers.begin(), Answers.end());
    char text[160];
    std::snprintf(text, sizeof text, "%zu pings: median %.1f ms, longest %.1f ms, over 100 ms %zd",
                  Answers.size(), Answers[Answers.size() / 2], Answers.back(),
                  std::count_if(Answers.begin(), Answers.end(), [](double A) { return A > 100; }));
    return text;
}

struct TStallCase {
    const char* Name;
    // How long the share holds the write; 0: until the test lets it go.
    std::chrono::milliseconds StallFor;
    std::chrono::milliseconds Timeout;
    bool SavedWhole;
};

void PrintTo(const TStallCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class StalledShare : public ::testing::TestWithParam<TStallCase> {
protected:
    void SetUp() override
    {
        TRELVIK_SKIP_WITHOUT_FUSE();
        // Well over the 64 KB the share takes before it stalls.
        drive_.Dir("folder");
        // The 49 fixed characters of each name alone come to 2000 * 49 = 98,000 bytes, against the
        // 65,536 at which the share stalls.
        for (int file = 0; file < 2000; ++file) {
            drive_.File("folder/a_file_with_a_name_long_enough_to_fill_a_listing_" +
                        std::to_string(file));
        }
        driveC_.emplace(drive_.Path());
        form_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
        Application->SetFileCallTimeout(GetParam().Timeout);
    }
    // The timeout belongs to the application object, which outlives the test, so the next case
    // would otherwise inherit it.
    void TearDown() override { Application->SetFileCallTimeout(TFileWait::kDefaultTimeout); }

    // Serves both windows the command can open: it names the file in the dialog, and notes the
    // error box's text before closing it so that the command can return. Other modal windows are
    // left alone.
    TModalAnswerer AnswerWith(const std::string& FileName)
    {
        return TModalAnswerer([this, FileName](QWidget& Modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(&Modal)) {
                // This is the object name inside Qt's own file dialog; a native dialog has no such
                // child.
                auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(edit, nullptr);
                edit->setText(QString::fromStdString(FileName));
                QTest::keyClick(edit, Qt::Key_Return);
            } else if (auto* box = qobject_cast<QMessageBox*>(&Modal)) {
                errors_.push_back(box->text());
                box->accept();
            }
        });
    }

    testtree::TempTree drive_;
    testtree::TempTree share_;
    testtree::TempTree local_;
    std::optional<testtree::ScopedDriveC> driveC_;
    TForm1 form_;
    QStringList errors_;
};

TEST_P(StalledShare, KeepsTheWindowAnsweringAndEndsInTheFileOrTheBox)
{
    FuseMount share(share_.Path(), TFuseBehaviour::StallingWritesPast(65536, GetParam().StallFor));
    const fs::path target = share.Path() / "listing.txt";
    // The same file seen in the directory behind the mount, so the timer can look at it without a
    // call into the stalled share.
    const fs::path stalled = fs::path(share_.Path()) / "listing.txt";
    const std::string viewAtTheSave = local_.Path() + "/view.txt";

    // Once the file is there and its write held, the window is pinged from
    // then until the command has returned (the error box included), the view
    // is copied as it is and a key typed into it, the way the window system
    // brings one; while the write is still held, the key must not have
    // reached the view.
    form_.listbox1->setFocus();
    std::optional<TPingProbe> probe;
    bool typed = false;
    int heldTurns = 0;
    std::size_t linesAtTheKey = 0;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        std::error_code none;
        // Held means present and still empty. If the size cannot be read, file_size gives the
        // largest value, which also counts as not held.
        if (!fs::exists(stalled, none) || fs::file_size(stalled, none) != 0) {
            return;
        }
        if (typed) {
            heldTurns += form_.listbox1->Lines().Count() == linesAtTheKey ? 1 : 0;
            return;
        }
        // Set before the work below, so that the probe and the key are started only once.
        typed = true;
        probe.emplace(static_cast<xcb_window_t>(form_.winId()), std::chrono::milliseconds(20));
        form_.listbox1->Lines().SaveToFile(viewAtTheSave);
        linesAtTheKey = form_.listbox1->Lines().Count();
        // Queued as a window system event and not handed to a widget, so it is the event loop
        // running during the save that decides whether it gets through.
        QWindowSystemInterface::handleKeyEvent(form_.windowHandle(), QEvent::KeyPress, Qt::Key_X,
                                               Qt::NoModifier, "x");
        QWindowSystemInterface::handleKeyEvent(form_.windowHandle(), QEvent::KeyRelease, Qt::Key_X,
                                               Qt::NoModifier, "x");
    });
    typist.start(10);

    {
        const TModalAnswerer answerer = AnswerWith(target.string());
        // Returns only when the command has finished; the dialog, the save and the timer's turns
        // all happen inside this call.
        QTest::keyClick(form_.Button1, Qt::Key_Space);
    }
    typist.stop();
    // Lets go a write held without limit. It comes after the command has returned, so in that case
    // only the timeout can have ended the save, and before the assertion that may leave the test.
    share.ReleaseStalledWrites();
    ASSERT_TRUE(typed) << "the save was never seen holding its write";
    const std::vector<double> pings = probe->Stop();
    std::printf("%s: %s\n", GetParam().Name, Summary(pings).c_str());

    EXPECT_GT(heldTurns, 0) << "the key typed during the save reached the view during it";
    EXPECT_FALSE(pings.empty());
    // A ping goes out within about 20 ms of the start of any freeze, so one of 120 ms or more
    // shows up as an answer over 100.
    EXPECT_LE(*std::max_element(pings.begin(), pings.end()), 100.0) << Summary(pings);
    const std::string atTheSave = testsupport::ReadWholeFile(viewAtTheSave);
    // A listing below this size would not have reached the point where the share stalls.
    EXPECT_GT(atTheSave.size(), 65536u);
    if (GetParam().SavedWhole) {
        EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
        EXPECT_TRUE(testsupport::ReadWholeFile(target) == atTheSave)
            << testsupport::ReadWholeFile(target).size() << " bytes saved of " << atTheSave.size();
    } else {
        EXPECT_EQ(errors_, QStringList{"Failed to Save Stream."});
    }
    // The key waited until the command had returned, and is typed now.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return form_.listbox1->Lines().Count() != linesAtTheKey; }, 10'000));
    // The view must have gained the x at its very end and nothing else. Typed after the last line
    // break, it starts a new line, which is why the line count could be waited for.
    const std::string viewNow = local_.Path() + "/now.txt";
    form_.listbox1->Lines().SaveToFile(viewNow);
    const std::string now = testsupport::ReadWholeFile(viewNow);
    EXPECT_TRUE(now == atTheSave + "x")
        << now.size() << " bytes in the view, ending in \"" << now.substr(now.size() - 20)
        << "\", where " << atTheSave.size() << " and an x were expected";
    EXPECT_TRUE(form_.Button1->isEnabled());
}

// The first share holds the write for 1.5 s of an allowed 20 s, so the file is completed. The
// second holds it until released, so the 1.5 s timeout passes and the error box appears.
INSTANTIATE_TEST_SUITE_P(Stalls, StalledShare,
                         ::testing::Values(TStallCase{"AnsweredInTime",
                                                      std::chrono::milliseconds(1500),
                                                      std::chrono::milliseconds(20'000), true},
                                           TStallCase{"GivenUp", std::chrono::milliseconds(0),
                                                      std::chrono::milliseconds(1500), false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace

int main(int argc, char* argv[])
{
    // Qt reads this when the application object is made, so it has to be set before that.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Sends Qt's standard locations to test directories, away from the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
