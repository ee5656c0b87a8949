// Without a reachable X server every operation of the backend fails quietly
// with a reason: no crash, no capture, no monitor, input dropped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/x11/x11_backend.hpp"

namespace vantrel {
namespace {

void expect_nothing_works(platform::X11Backend& backend, const std::string& reason_part) {
    EXPECT_FALSE(backend.screen->check_capture_access().has_value());
    EXPECT_FALSE(backend.screen->request_capture_access().has_value());
    EXPECT_EQ(backend.screen->open_capturer(1), nullptr);
    EXPECT_EQ(backend.screen->display_bounds(1), std::nullopt);
    auto monitor = backend.monitors->create(1280, 800);
    ASSERT_FALSE(monitor.has_value());
    EXPECT_NE(monitor.error().find(reason_part), std::string::npos) << monitor.error();
    backend.events->post_mouse(platform::MouseAction::left_down, {10, 10});
    backend.events->post_scroll(0, 530);
    backend.events->post_key(platform::NamedKey::enter, true);
    backend.events->post_text(u"ж😀");
}

TEST(X11Unavailable, DisplayWithoutServer) {
    auto backend = platform::make_x11_backend(":65001");
    expect_nothing_works(backend, "cannot open X display :65001");
    auto reason = platform::x11_unavailable_reason(":65001");
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find(":65001"), std::string::npos) << *reason;
}

TEST(X11Unavailable, NoDisplayVariable) {
    // What a Wayland session without XWayland looks like to us.
    unsetenv("DISPLAY");
    auto backend = platform::make_x11_backend();
    expect_nothing_works(backend, "DISPLAY is not set");
}

}  // namespace
}  // namespace vantrel
