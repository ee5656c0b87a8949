// The Linux platform: the desktop backend chosen for the session (X11,
// GNOME's Wayland or sway's), the GTK window, PulseAudio for system audio, Avahi for mDNS, the kernel's
// interface list.
#include "platform/platform.hpp"

#include "platform/linux/avahi/avahi_mdns.hpp"
#include "platform/linux/desktop_choice.hpp"
#include "platform/linux/gtk/gtk_window_shell.hpp"
#include "platform/linux/mutter/mutter_backend.hpp"
#include "platform/linux/net/linux_network_interfaces.hpp"
#include "platform/linux/pulse/pulse_system_audio.hpp"
#include "platform/linux/sway/sway_backend.hpp"
#include "platform/linux/x11/x11_backend.hpp"

namespace vantrel::platform {
namespace {

// Where no desktop backend fits: capture and monitors answer with the reason.
class UnavailableScreen final : public Screen {
public:
    explicit UnavailableScreen(std::string reason) : reason_(std::move(reason)) {}
    std::expected<void, std::string> check_capture_access() override { return std::unexpected(reason_); }
    std::expected<void, std::string> request_capture_access() override { return std::unexpected(reason_); }

private:
    std::string reason_;
};

class UnavailableMonitors final : public VirtualMonitors {
public:
    explicit UnavailableMonitors(std::string reason) : reason_(std::move(reason)) {}
    std::expected<std::unique_ptr<VirtualMonitor>, std::string> create(std::uint32_t, std::uint32_t) override {
        return std::unexpected(reason_);
    }

private:
    std::string reason_;
};

}  // namespace

Platform make_platform(bool with_window) {
    Platform p;
    const auto choice = linux_desktop::choose_desktop(linux_desktop::current_environment());
    if (choice.backend == linux_desktop::DesktopChoice::Backend::x11) {
        auto x11 = make_x11_backend();
        p.desktop = "x11";
        p.screen = std::move(x11.screen);
        p.monitors = std::move(x11.monitors);
    } else if (choice.backend == linux_desktop::DesktopChoice::Backend::mutter) {
        auto gnome = make_mutter_backend();
        p.desktop = "mutter";
        p.screen = std::move(gnome.screen);
        p.monitors = std::move(gnome.monitors);
    } else if (choice.backend == linux_desktop::DesktopChoice::Backend::sway) {
        auto sway = make_sway_backend();
        p.desktop = "sway";
        p.screen = std::move(sway.screen);
        p.monitors = std::move(sway.monitors);
    } else {
        p.desktop = "none";
        p.screen = std::make_shared<UnavailableScreen>(choice.reason);
        p.monitors = std::make_shared<UnavailableMonitors>(choice.reason);
    }
    p.audio = std::make_shared<PulseSystemAudio>();
    p.mdns = std::make_shared<AvahiMdns>();
    p.interfaces = std::make_shared<LinuxNetworkInterfaces>();
    if (with_window) p.shell = linux_gtk::make_gtk_window_shell();
    p.wording = {.system = "linux", .computer_en = "computer", .computer_es = "computadora"};
    return p;
}

}  // namespace vantrel::platform
