// The Linux platform: the desktop backend chosen for the session (X11,
// GNOME's Wayland or sway's), the GTK window, PulseAudio for system audio, Avahi for mDNS, the kernel's
// interface list.
#include "platform/platform.hpp"

#include "platform/linux/avahi/avahi_mdns.hpp"
#include "platform/linux/desktop_choice.hpp"
#include "platform/linux/gtk/gtk_window_shell.hpp"
#include "platform/linux/net/linux_network_interfaces.hpp"
#include "platform/linux/pulse/pulse_system_audio.hpp"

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
    if (choice.backend) {
        auto desktop = choice.backend->make("");
        p.desktop = choice.backend->name;
        p.screen = std::move(desktop.screen);
        p.monitors = std::move(desktop.monitors);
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
