// The stream socket on the real X11 backend: a greeting over a real socket
// adds the "Vantrel" monitor to the test X server and JPEG frames of what
// that monitor shows arrive.
#include "fixture.hpp"

#include <X11/keysym.h>
#include <turbojpeg.h>

#include "platform/linux/x11/x11_backend.hpp"
#include "x_test_support.hpp"

namespace vantrel::testing {
namespace {

// The viewer's hello asks for this size, and the monitor lookup, the test window and the frame
// checks all compare against it.
constexpr int width = 1000, height = 700;
constexpr unsigned long colour = 0x3366CC;

// Looks for the backend's monitor by a name starting with "Vantrel" (rfind at 0 is a prefix test)
// and exactly 1000x700. It returns nullopt while the monitor is absent, so the test polls it first
// to see the monitor appear and at the end to see it go.
std::optional<x11_test::MonitorSeen> our_monitor(Display* d) {
    for (auto& m : x11_test::monitors(d))
        if (m.name.rfind("Vantrel", 0) == 0 && m.width == width && m.height == height) return m;
    return std::nullopt;
}

// The decoded picture's size and the RGB colour at its centre.
struct Decoded {
    int w = 0, h = 0;
    std::array<int, 3> centre{};
};

// Reads the JPEG header for its size, then decompresses into packed RGB, three bytes a pixel. It
// gives nullopt if no handle is made or either step fails, and the handle is destroyed on every
// path after it is created.
std::optional<Decoded> decode(const std::string& jpeg) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return std::nullopt;
    Decoded out;
    int subsampling = 0, colourspace = 0;
    auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    std::optional<Decoded> result;
    if (tjDecompressHeader3(tj, data, jpeg.size(), &out.w, &out.h, &subsampling, &colourspace) == 0) {
        std::vector<unsigned char> rgb(std::size_t(out.w) * out.h * 3);
        if (tjDecompress2(tj, data, jpeg.size(), rgb.data(), out.w, 0, out.h, TJPF_RGB, 0) == 0) {
            // The offset of the centre pixel: for 1000x700 that is row 350, column 500, so
            // (350*1000+500)*3 = 1051500.
            const auto* p = &rgb[(std::size_t(out.h / 2) * out.w + out.w / 2) * 3];
            out.centre = {p[0], p[1], p[2]};
            result = out;
        }
    }
    tjDestroy(tj);
    return result;
}

using X11Stream = ServerTest;

TEST_F(X11Stream, GreetingAddsTheMonitorAndItsPicturesArriveAsJpeg) {
    auto backend = platform::make_x11_backend(x11_test::fixture_display());
    display = std::make_shared<DisplayStream>(backend.monitors, 30, 52);
    start();

    WsClient viewer(port, with_token("/stream"));
    viewer.send_text(R"({"type":"hello","vw":1000,"vh":700})");
    ASSERT_TRUE(app->wait_for("streaming-started", 1));
    auto d = x11_test::open_fixture_display();
    // The monitor is added some time after the greeting, so this polls rather than checking once.
    ASSERT_TRUE(x11_test::eventually([&] { return our_monitor(d.get()).has_value(); }));
    const auto monitor = *our_monitor(d.get());
    // The window sits at the monitor's origin at the monitor's full size, so any frame taken after
    // it is mapped shows its colour at the centre.
    x11_test::TestWindow window(monitor.x, monitor.y, width, height, colour);

    // Frames come as the cursor message, then the JPEG; wait for one showing the window.
    bool seen = false;
    // Reads up to 400 messages; text ones must carry the 1000x700 size, and binary ones are
    // decoded as JPEG.
    for (int i = 0; i < 400 && !seen; ++i) {
        auto message = viewer.read();
        ASSERT_TRUE(message);
        if (message->text) {
            EXPECT_NE(message->data.find(R"("w":1000,"h":700})"), std::string::npos) << message->data;
            continue;
        }
        auto decoded = decode(message->data);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->w, width);
        EXPECT_EQ(decoded->h, height);
        const std::array<int, 3> want{0x33, 0x66, 0xCC};
        seen = true;
        // JPEG is lossy, so each centre channel only has to be within 8 of the window's colour;
        // frames taken before the window appears fail here and the loop reads on.
        for (int c = 0; c < 3; ++c) seen = seen && std::abs(decoded->centre[c] - want[c]) <= 8;
    }
    EXPECT_TRUE(seen) << "no frame showed the window on the monitor";

    // Disconnect: the monitor leaves the X server.
    session_end->close();
    // Ending the session and closing the display must remove the monitor from the X server.
    display->close();
    EXPECT_TRUE(x11_test::eventually([&] { return !our_monitor(d.get()).has_value(); }));
}

// The X server's own idea of what is held: pointer buttons and the keyboard.
struct Held {
    bool left = false;
    bool shift = false;
};
// Button 1 comes from the pointer mask; Shift_L comes from the 32-byte keymap, one bit per keycode
// (keycode 50 is byte 6, bit 2). The shift != 0 test covers a keysym with no keycode.
Held held_on_server(Display* d) {
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    char keys[32] = {};
    XQueryKeymap(d, keys);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    return {(mask & Button1Mask) != 0, shift != 0 && (keys[shift / 8] & (1 << (shift % 8))) != 0};
}

TEST_F(X11Stream, ATabletThatVanishesMidDragLeavesNothingPressed) {
    auto backend = platform::make_x11_backend(x11_test::fixture_display());
    display = std::make_shared<DisplayStream>(backend.monitors, 30, 52);
    start();
    auto d = x11_test::open_fixture_display();

    struct Case {
        const char* name;
        bool session_ends;  // else the tablet's socket just closes
    };
    // In one case the viewer's socket closes alone; in the other the session ends first. Either
    // way the held button and Shift must be released.
    for (const auto c : {Case{"the tablet goes", false}, Case{"the session ends", true}}) {
        SCOPED_TRACE(c.name);
        auto viewer = std::make_unique<WsClient>(port, with_token("/stream"));
        viewer->send_text(R"({"type":"hello","vw":1000,"vh":700})");
        // Input is sent only once a display exists.
        ASSERT_TRUE(eventually([&] { return display->has_display(); }));
        viewer->send_text(R"({"type":"down","x":100,"y":100,"button":0})");
        viewer->send_text(R"({"type":"move","x":200,"y":150})");
        viewer->send_text(R"({"type":"key","key":"Shift","down":true})");
        // The test first checks that the server sees both held, so the later check proves a
        // release and not that nothing was pressed.
        ASSERT_TRUE(x11_test::eventually([&] {
            auto held = held_on_server(d.get());
            return held.left && held.shift;
        }));
        if (c.session_ends) {
            session_end->close();
            display->close();
        }
        // Destroying the client closes its socket.
        viewer.reset();
        EXPECT_TRUE(x11_test::eventually([&] {
            auto held = held_on_server(d.get());
            return !held.left && !held.shift;
        })) << "a button or key stayed pressed";
    }
}

}  // namespace
}  // namespace vantrel::testing
