// The sway backend against the monitor contracts every desktop keeps, in the
// fixture's headless sway.
#include "../mutter/client_window.hpp"
#include "contract/monitor_contract.hpp"
#include "platform/linux/sway/sway_backend.hpp"
#include "sway_test_support.hpp"

namespace vantrel {
namespace {

class SwayDesktop {
public:
    SwayDesktop() {
        sway_test::join_fixture_session();
        backend_ = platform::make_sway_backend();
    }
    platform::VirtualMonitors& monitors() { return *backend_.monitors; }
    // The backend's monitor N is sway's output HEADLESS-N.
    std::optional<platform::Rect> place(const platform::VirtualMonitor& monitor) {
        const auto name = "HEADLESS-" + std::to_string(monitor.display_id());
        for (const auto& o : sway_test::sway_outputs())
            if (o.name == name && o.active)
                return platform::Rect{double(o.x), double(o.y), double(o.width), double(o.height)};
        return std::nullopt;
    }
    std::unique_ptr<contract::Window> cover(platform::VirtualMonitor& monitor) {
        return mutter_test::ClientWindow::cover(monitor);
    }

private:
    platform::SwayBackend backend_;
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Sway, MonitorContract, SwayDesktop);
}  // namespace contract

}  // namespace vantrel
