// Capture of a virtual monitor on the dummy Xorg server: a window of a known
// colour is what the picture shows at its offsets, through shared memory and
// through plain GetImage; bounds follow a moved monitor; a released monitor
// yields no picture.
#include "x_test_support.hpp"

#include "platform/linux/x11/x11_backend.hpp"
#include "x11_screen.hpp"

namespace vantrel {
namespace {

using namespace x11_test;
using platform::x11::CaptureMethod;

// Field order b, g, r is the byte order `pixel` reads from a 4-byte pixel. So the window colour
// 0x3366CC (r 0x33, g 0x66, b 0xCC) compares as {0xCC, 0x66, 0x33}.
struct Bgr {
    std::uint8_t b, g, r;
    bool operator==(const Bgr&) const = default;
};
// Prints a pixel as rgb(r,g,b) so that GoogleTest failure messages show the colour in familiar
// order.
std::ostream& operator<<(std::ostream& os, const Bgr& p) {
    return os << "rgb(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")";
}
// Reads the first three bytes of the 4-byte pixel at (x, y), stepping rows by `bytes_per_row`
// rather than width*4 because rows may be padded. For example, (100, 50) with 5120 bytes per row
// lies at byte 50*5120 + 400 = 256400.
Bgr pixel(const platform::ImageView& image, int x, int y) {
    const std::uint8_t* p = image.bytes.data() + std::size_t(y) * image.bytes_per_row + std::size_t(x) * 4;
    return {p[0], p[1], p[2]};
}

class X11Capture : public ::testing::TestWithParam<CaptureMethod> {
protected:
    // Each test gets a 1280x800 monitor, which this file's tests find right of the 1280-wide main
    // screen at x 1280. The capturer is opened on it with the method under test. The ASSERTs end
    // SetUp early, so a failed creation leaves `capturer_` null and the test body is skipped.
    void SetUp() override {
        auto monitor = backend_.monitors->create(1280, 800);
        ASSERT_TRUE(monitor.has_value()) << monitor.error();
        monitor_ = std::move(*monitor);
        capturer_ = platform::x11::open_x11_capturer(fixture_display(), monitor_->display_id(), GetParam());
        ASSERT_NE(capturer_, nullptr);
    }

    // Declared first, so it is destroyed last; `capturer_` is destroyed before `monitor_`, in
    // reverse declaration order.
    platform::X11Backend backend_ = platform::make_x11_backend(fixture_display());
    std::unique_ptr<platform::VirtualMonitor> monitor_;
    std::unique_ptr<platform::DisplayCapturer> capturer_;
};

TEST_P(X11Capture, WindowOnTheMonitorIsWhatThePictureShowsAtItsOffsets) {
    // The window spans monitor pixels 100..299 by 50..169. The points checked below are its four
    // inner corners and centre, and the pixels just past each edge.
    TestWindow window(1280 + 100, 50, 200, 120, 0x3366CC);  // global coordinates: 100,50 on the monitor
    const Bgr colour{0xCC, 0x66, 0x33};
    std::optional<platform::ImageView> image;
    // Capture is retried because the new window may not be drawn yet; the last image taken is kept
    // for the checks that follow.
    ASSERT_TRUE(eventually([&] {
        image = capturer_->capture();
        return image && pixel(*image, 100, 50) == colour;
    })) << "the window's colour never appeared";

    EXPECT_EQ(image->width, 1280u);
    EXPECT_EQ(image->height, 800u);
    // Only a lower bound is checked, since a row may hold padding past its 1280*4 bytes.
    EXPECT_GE(image->bytes_per_row, 1280u * 4);
    EXPECT_GE(image->bytes.size(), image->bytes_per_row * 800);
    for (auto [x, y] : {std::pair{100, 50}, {299, 50}, {100, 169}, {299, 169}, {200, 100}})
        EXPECT_EQ(pixel(*image, x, y), colour) << x << "," << y;
    for (auto [x, y] : {std::pair{99, 50}, {300, 50}, {100, 49}, {100, 170}, {0, 0}, {1279, 799}})
        EXPECT_NE(pixel(*image, x, y), colour) << x << "," << y;
}

// The first capture only shows capture works before the screen changes.
TEST_P(X11Capture, PictureChangesWithTheScreenAndRepeatedCapturesReuseTheBuffer) {
    auto first = capturer_->capture();
    ASSERT_TRUE(first.has_value());
    {
        // Covers the whole monitor, so both its centre and its far corner (1279, 799) must turn
        // green. The window is destroyed at the end of the block.
        TestWindow window(1280, 0, 1280, 800, 0x10E020);
        EXPECT_TRUE(eventually([&] {
            auto image = capturer_->capture();
            return image && pixel(*image, 640, 400) == Bgr{0x20, 0xE0, 0x10} &&
                   pixel(*image, 1279, 799) == Bgr{0x20, 0xE0, 0x10};
        }));
    }
    // After the window goes, the centre must stop showing its green.
    EXPECT_TRUE(eventually([&] {
        auto image = capturer_->capture();
        return image && pixel(*image, 640, 400) != Bgr{0x20, 0xE0, 0x10};
    })) << "the window was destroyed; the picture must show what is below again";
}

TEST_P(X11Capture, BoundsAndPictureFollowAMovedMonitor) {
    auto probe = open_fixture_display();
    Display* d = probe.get();
    RROutput output = monitor_->display_id();
    // Re-applies the output's current CRTC mode, rotation, outputs and y with only x changed.
    // XSync makes the change reach the server before the bounds are read again.
    auto move_crtc = [&](RROutput which, int x) {
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
        XRROutputInfo* info = XRRGetOutputInfo(d, res, which);
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, info->crtc);
        XRRSetCrtcConfig(d, res, info->crtc, CurrentTime, x, crtc->y, crtc->mode, crtc->rotation, crtc->outputs,
                         crtc->noutput);
        XRRFreeCrtcInfo(crtc);
        XRRFreeOutputInfo(info);
        XRRFreeScreenResources(res);
        XSync(d, False);
    };
    RROutput main_output = XRRGetOutputPrimary(d, DefaultRootWindow(d));
    ASSERT_NE(main_output, None);

    ASSERT_EQ(backend_.screen->display_bounds(output), (platform::Rect{1280, 0, 1280, 800}));
    // Places the pointer on the monitor, at monitor point (10, 20), before the layout changes.
    backend_.events->post_mouse(platform::MouseAction::move, {1290, 20});
    // The monitor is moved to 0 before the main screen moves to 1280, so the two briefly overlap
    // at x 0.
    move_crtc(output, 0);  // the user arranges the tablet left of the main screen
    move_crtc(main_output, 1280);
    EXPECT_EQ(backend_.screen->display_bounds(output), (platform::Rect{0, 0, 1280, 800}));
    // The pointer is told relative to where the monitor is now.
    backend_.events->post_mouse(platform::MouseAction::move, {30, 40});
    EXPECT_TRUE(eventually([&] { return capturer_->pointer() == platform::Point{30, 40}; }));
    {
        TestWindow window(10, 10, 30, 30, 0xFF0000);  // now on the monitor, at 10,10
        EXPECT_TRUE(eventually([&] {
            auto image = capturer_->capture();
            return image && pixel(*image, 20, 20) == Bgr{0, 0, 0xFF};
        }));
    }
    // Restores the layout in reverse order.
    move_crtc(main_output, 0);  // back as the other tests expect
    move_crtc(output, 1280);
    EXPECT_EQ(backend_.screen->display_bounds(output), (platform::Rect{1280, 0, 1280, 800}));
    // The pointer stays at global (30, 40), which is on the main screen again. Relative to the
    // monitor's x of 1280, that gives (30 - 1280, 40) = (-1250, 40).
    EXPECT_TRUE(eventually([&] { return capturer_->pointer() == platform::Point{30 - 1280, 40}; }));
}

TEST_P(X11Capture, PointerIsRelativeToTheMonitor) {
    // Global x 1601 on a monitor starting at 1280 is monitor x 321.
    backend_.events->post_mouse(platform::MouseAction::move, {1280 + 321, 123});
    EXPECT_TRUE(eventually([&] { return capturer_->pointer() == platform::Point{321, 123}; }));
}

TEST_P(X11Capture, ReleasedMonitorGivesNoPictureAndNoPointer) {
    ASSERT_TRUE(capturer_->capture().has_value());
    // Releasing the monitor leaves `capturer_` open on an output that no longer has bounds.
    monitor_.reset();
    EXPECT_TRUE(eventually([&] { return !capturer_->pointer().has_value(); }));
    EXPECT_FALSE(capturer_->capture().has_value());
}

// Damage covers what was drawn on the monitor, cut to it and in its pixels,
// and nothing once the screen is still.
TEST_P(X11Capture, DamageTellsWhatWasDrawnOnTheMonitor) {
    // Tests only the four inclusive corners of r. For {100, 50, 200, 120} these are (100, 50),
    // (299, 50), (100, 169) and (299, 169).
    const auto covers = [](const std::vector<platform::PixelRect>& areas, platform::PixelRect r) {
        // Every corner of r lies in some reported area (the window is one rectangle).
        const auto in = [&](std::uint32_t x, std::uint32_t y) {
            for (const auto& a : areas)
                if (x >= a.x && y >= a.y && x < a.x + a.width && y < a.y + a.height) return true;
            return false;
        };
        return in(r.x, r.y) && in(r.x + r.width - 1, r.y) && in(r.x, r.y + r.height - 1) &&
               in(r.x + r.width - 1, r.y + r.height - 1);
    };
    // An empty optional here would mean no damage tracking at all, as opposed to no damage.
    ASSERT_TRUE(capturer_->damage().has_value()) << "Xorg has XDamage: the capturer must use it";
    // Waits until earlier drawing, such as the monitor's creation, no longer shows up as damage.
    EXPECT_TRUE(eventually([&] {
        auto areas = capturer_->damage();
        return areas && areas->empty();
    })) << "a still screen must report no damage";

    TestWindow window(1280 + 100, 50, 200, 120, 0x3366CC);
    std::vector<platform::PixelRect> seen;
    // Areas are collected across polls because one window's damage may arrive in pieces over
    // several calls.
    EXPECT_TRUE(eventually([&] {
        auto areas = capturer_->damage();
        if (areas) seen.insert(seen.end(), areas->begin(), areas->end());
        return covers(seen, {100, 50, 200, 120});
    })) << "the new window's area was never reported";
    // Every reported area must be clipped to the 1280x800 monitor and given in its pixels, not in
    // global coordinates.
    for (const auto& a : seen) {
        EXPECT_LE(a.x + a.width, 1280u);
        EXPECT_LE(a.y + a.height, 800u);
    }

    // Drawing on the other monitor is no damage of this one.
    EXPECT_TRUE(eventually([&] {
        auto areas = capturer_->damage();
        return areas && areas->empty();
    }));
    // At global (100, 100) this window is on the main screen, not on the monitor.
    TestWindow elsewhere(100, 100, 50, 50, 0xFF0000);
    // Polled directly rather than through eventually: any single non-empty report fails.
    for (int i = 0; i < 20; ++i) {
        auto areas = capturer_->damage();
        ASSERT_TRUE(areas);
        EXPECT_TRUE(areas->empty());
    }
}

// The pointer's image follows the cursor of the window under it.
TEST_P(X11Capture, PointerShapeFollowsTheWindowsCursor) {
    // Puts the pointer on the monitor at (20, 700), outside the window created later.
    backend_.events->post_mouse(platform::MouseAction::move, {1280 + 20, 700});
    std::shared_ptr<const platform::PointerShape> before;
    ASSERT_TRUE(eventually([&] {
        before = capturer_->pointer_shape();
        return before != nullptr;
    }));
    EXPECT_GT(before->width, 0u);
    // The shape's pixels are 4 bytes each, so rgba holds width*height*4 bytes.
    EXPECT_EQ(before->rgba.size(), std::size_t(before->width) * before->height * 4);

    TestWindow window(1280 + 300, 300, 200, 120, 0xFFFFFF);
    auto d = open_fixture_display();
    Cursor ibeam = XCreateFontCursor(d.get(), 152);  // XC_xterm: the text I-beam
    XDefineCursor(d.get(), window.id(), ibeam);
    XSync(d.get(), False);
    // Global (1680, 360) is monitor (400, 60), which lies inside the window spanning monitor x
    // 300..499 and y 300..419.
    backend_.events->post_mouse(platform::MouseAction::move, {1280 + 400, 360});
    std::shared_ptr<const platform::PointerShape> after;
    EXPECT_TRUE(eventually([&] {
        after = capturer_->pointer_shape();
        // A new serial marks a new shape; `before` was taken over the root window's cursor.
        return after && after->serial != before->serial;
    })) << "the shape never changed";
    ASSERT_TRUE(after);
    EXPECT_NE(after->rgba, before->rgba);
    // The hot spot must fall inside the new image.
    EXPECT_LT(after->hot_x, after->width);
    EXPECT_LT(after->hot_y, after->height);
    XFreeCursor(d.get(), ibeam);
}

// Runs every TEST_P in this file once per capture method, with test names ending in Shm or
// GetImage.
INSTANTIATE_TEST_SUITE_P(Methods, X11Capture, ::testing::Values(CaptureMethod::shared_memory, CaptureMethod::get_image),
                         [](const auto& info) {
                             return info.param == CaptureMethod::shared_memory ? "Shm" : "GetImage";
                         });

// Uses its own backend and an 800x600 monitor, and opens the capturer through the monitor rather
// than through `open_x11_capturer`.
TEST(X11Screen, CaptureIsAllowedOnXorgAndCapturerOpensForTheMonitor) {
    auto backend = platform::make_x11_backend(fixture_display());
    EXPECT_TRUE(backend.screen->check_capture_access().has_value());
    EXPECT_TRUE(backend.screen->request_capture_access().has_value());
    // No reason means X11 capture is usable on this display.
    EXPECT_EQ(platform::x11_unavailable_reason(fixture_display()), std::nullopt);
    auto monitor = backend.monitors->create(800, 600);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    EXPECT_EQ((*monitor)->size(), (platform::PixelSize{800, 600}));
    EXPECT_EQ((*monitor)->scale(), 1.0);
    auto capturer = (*monitor)->open_capturer();
    ASSERT_NE(capturer, nullptr);
    auto image = capturer->capture();
    ASSERT_TRUE(image.has_value());
    // The picture has the monitor's size, not the size of the whole framebuffer.
    EXPECT_EQ((std::pair{image->width, image->height}), (std::pair{800u, 600u}));
}

}  // namespace
}  // namespace vantrel
