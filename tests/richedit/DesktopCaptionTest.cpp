// The floating window's caption as the X server holds it: what the window
// manager draws, which can differ from the title Qt was given.

#include "PlacedView.h"
#include "RichEdit.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace {

// Waits for the server's answer. The 0 (only_if_exists) makes the server create an unknown name,
// so XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t Atom(xcb_connection_t* Connection, const char* Name)
{
    const auto cookie =
        xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(Connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The UTF-8 window name that window managers show.
std::string NetWmName(WId Window)
{
    // Null unless Qt runs on X11, which is why main() forces the xcb platform.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    // The length is counted in 32-bit units: 4096 reads up to 16384 bytes of the name, and the 0
    // before it leaves the property in place.
    const auto cookie = xcb_get_property(connection, 0, static_cast<xcb_window_t>(Window),
                                         Atom(connection, "_NET_WM_NAME"),
                                         Atom(connection, "UTF8_STRING"), 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // Kept apart from an empty caption, which EmptyFirstLine expects and which must not pass on a
    // failed request.
    if (!reply) {
        return "<no reply>";
    }
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The value has no terminating null, so its length bounds the copy. A property that is not set
    // has length 0 and also reads as "".
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

struct CaptionCase {
    const char* name;
    const char* firstLine;
    // What the window manager is given, as it reads.
    QString shown;
};

class FloatingCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(FloatingCaption, IsTheFirstLineAsTheWindowManagerSeesIt)
{
    QWidget window;
    auto* view = PlaceViewAsTheMainFormDoes(window);
    view->setDragKind(TRichEdit::dkDock);
    view->setDragMode(TRichEdit::dmAutomatic);
    view->Lines().Add(GetParam().firstLine);
    view->Lines().Add("c:\\second");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(view->IsFloating());
    // Asked for only after the click, since floating gives the view another top-level window.
    QWidget* floating = view->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(floating));

    QString shown = QString::fromStdString(NetWmName(floating->winId()));
    // Zero-width spaces draw nothing, so they are dropped before comparing: a caption made only of
    // them counts as empty.
    shown.remove(QChar(0x200B));
    EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatingCaption,
                         ::testing::Values(CaptionCase{"EmptyFirstLine", "", QString()},
                                           CaptionCase{"PathFirstLine", "c:\\",
                                                       QStringLiteral("c:\\")}),
                         [](const auto& Param) { return std::string(Param.param.name); });

} // namespace

int main(int argc, char* argv[])
{
    // Must come before the QApplication, whose constructor chooses the platform plugin.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
