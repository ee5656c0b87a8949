// The GNOME backend against the monitor contracts every desktop keeps, in
// the fixture's headless GNOME session.
#include "client_window.hpp"
#include "contract/monitor_contract.hpp"
#include "mutter_test_support.hpp"
#include "platform/linux/mutter/mutter_backend.hpp"

namespace vantrel {
namespace {

class GnomeDesktop {
public:
    GnomeDesktop() {
        mutter_test::join_fixture_session();
        backend_ = platform::make_mutter_backend();
        const auto before = mutter_test::gnome_monitors();
        if (!before.empty()) own_ = before.front().connector;
    }
    ~GnomeDesktop() {
        // GNOME removes a monitor a little after its session stops: the next
        // test's window could otherwise go full screen on this one.
        EXPECT_TRUE(contract::eventually([] { return mutter_test::gnome_monitors().size() == 1; }))
            << "a monitor stayed after its release";
    }
    platform::VirtualMonitors& monitors() { return *backend_.monitors; }
    // GNOME names its monitors apart from the stream the backend knows: the
    // one of the monitor's size other than the desktop's own.
    std::optional<platform::Rect> place(const platform::VirtualMonitor& monitor) {
        for (const auto& m : mutter_test::gnome_monitors())
            if (m.connector != own_ && m.width == int(monitor.size().width) && m.height == int(monitor.size().height))
                return platform::Rect{double(m.x), double(m.y), double(m.width), double(m.height)};
        return std::nullopt;
    }
    std::unique_ptr<contract::Window> cover(platform::VirtualMonitor& monitor) {
        return mutter_test::ClientWindow::cover(monitor);
    }

private:
    platform::MutterBackend backend_;
    std::string own_;
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Gnome, MonitorContract, GnomeDesktop);
}  // namespace contract

}  // namespace vantrel
