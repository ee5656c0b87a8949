// An X server that goes away under a running backend: every operation fails
// quietly afterwards (no exit from Xlib's handlers, no crash), and releasing a
// monitor of the vanished server is harmless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/linux/x11/x11_backend.hpp"

namespace vantrel {
namespace {

// Starts a dummy Xorg of this test's own with the service script, stops it on demand.
class OwnXorg {
public:
    OwnXorg() {
        const char* script = std::getenv("VANTREL_XORG_SCRIPT");
        const char* dir = std::getenv("VANTREL_XORG_DIR");
        if (!script || !dir) throw std::runtime_error("VANTREL_XORG_SCRIPT and VANTREL_XORG_DIR must be set");
        stop_ = std::string(script) + " stop " + dir;
        if (std::system((std::string(script) + " start " + dir).c_str()) != 0)
            throw std::runtime_error("cannot start Xorg with the dummy driver");
        std::ifstream in(std::string(dir) + "/display");
        in >> display_;
    }
    ~OwnXorg() { stop(); }
    void stop() {
        if (!stopped_) std::system(stop_.c_str());
        stopped_ = true;
    }
    const std::string& display() const { return display_; }

private:
    std::string stop_, display_;
    bool stopped_ = false;
};

TEST(X11ServerLoss, EverythingFailsQuietlyOnceTheServerIsGone) {
    OwnXorg xorg;
    auto backend = platform::make_x11_backend(xorg.display());
    auto monitor = backend.monitors->create(1024, 768);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    auto id = (*monitor)->display_id();
    auto capturer = backend.screen->open_capturer(id);
    ASSERT_NE(capturer, nullptr);
    ASSERT_TRUE(capturer->capture().has_value());
    backend.events->post_text(u"ж");  // the events connection is open too
    ASSERT_TRUE(backend.screen->check_capture_access().has_value());

    xorg.stop();

    EXPECT_FALSE(capturer->capture().has_value());
    EXPECT_FALSE(capturer->pointer().has_value());
    EXPECT_FALSE(backend.screen->display_bounds(id).has_value());
    EXPECT_FALSE(backend.screen->check_capture_access().has_value());
    backend.events->post_mouse(platform::MouseAction::left_down, {1300, 10});
    backend.events->post_scroll(0, 530);
    backend.events->post_key(platform::NamedKey::enter, true);
    backend.events->post_text(u"ж😀");
    monitor->reset();  // the server took the monitor with it
    auto again = backend.monitors->create(1024, 768);
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().find("cannot open X display"), std::string::npos) << again.error();
}

}  // namespace
}  // namespace vantrel
