// The X11 backend against the monitor contracts every desktop keeps, on the
// fixture's dummy Xorg server.
#include "x_test_support.hpp"  // first: it orders GoogleTest before Xlib

#include "contract/monitor_contract.hpp"
#include "platform/linux/x11/x11_backend.hpp"

namespace vantrel {
namespace {

using namespace x11_test;

// An override-redirect window exactly over the monitor; drawing maps a
// small window of another colour on it.
class X11Window : public contract::Window {
public:
    X11Window(platform::Rect at, platform::PixelSize size)
        : at_(at), window_(int(at.x), int(at.y), int(size.width), int(size.height), 0x3366CC) {}
    std::vector<platform::Point> presses() override {
        std::vector<platform::Point> out;
        for (const auto& e : window_.events_of({ButtonPress}))
            if (e.button == Button1) out.push_back({double(e.x), double(e.y)});
        return out;
    }
    std::size_t key_presses() override { return window_.events_of({KeyPress}).size(); }
    platform::PixelRect draw() override {
        spot_ = std::make_unique<TestWindow>(int(at_.x) + 100, int(at_.y) + 50, 40, 40, 0xFF0000);
        return {100, 50, 40, 40};
    }

private:
    platform::Rect at_;
    TestWindow window_;
    std::unique_ptr<TestWindow> spot_;
};

class X11Desktop {
public:
    platform::VirtualMonitors& monitors() { return *backend_.monitors; }
    std::optional<platform::Rect> place(const platform::VirtualMonitor& monitor) {
        return backend_.screen->display_bounds(monitor.display_id());
    }
    std::unique_ptr<contract::Window> cover(platform::VirtualMonitor& monitor) {
        const auto at = place(monitor);
        if (!at) return nullptr;
        return std::make_unique<X11Window>(*at, monitor.size());
    }

private:
    platform::X11Backend backend_ = platform::make_x11_backend(fixture_display());
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(X11, MonitorContract, X11Desktop);
}  // namespace contract

}  // namespace vantrel
