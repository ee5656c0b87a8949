// The macOS platform: the virtual display, capture, input and system audio
// through the system's own tables, Bonjour through dns_sd, the WKWebView
// window, and the interface list from getifaddrs with SystemConfiguration's
// kinds of link for the cable interface.
#include "platform/platform.hpp"

#include "platform/dnssd/dnssd_mdns.hpp"
#include "platform/linux/net/linux_network_interfaces.hpp"
#include "platform/macos/mac_network_interfaces.hpp"
#include "platform/macos/mac_screen.hpp"
#include "platform/macos/mac_system_audio.hpp"
#include "platform/macos/mac_virtual_display.hpp"
#include "platform/macos/native/system_ops.hpp"
#include "mac_window_shell.hpp"

namespace vantrel::platform {
Platform make_platform(bool with_window) {
    Platform p;
    auto objc = macos::objc_runtime_ops();
    auto graphics = macos::core_graphics_ops();
    p.desktop = "macos";
    p.screen = std::make_shared<macos::MacScreen>(graphics);
    p.monitors = std::make_shared<macos::MacVirtualMonitors>(objc, graphics, macos::screen_capture_ops());
    p.audio = std::make_shared<macos::MacSystemAudio>(objc, macos::core_audio_ops());
    p.mdns = std::make_shared<DnssdMdns>();
    // getifaddrs(3) reads the same on both systems; only the cable rule differs.
    p.interfaces = std::make_shared<macos::MacNetworkInterfaces>(std::make_unique<LinuxNetworkInterfaces>(),
                                                                 macos::system_configuration_ops());
    if (with_window) p.shell = macos_window::make_mac_window_shell();
    // HostWording's defaults are the Mac's own words.
    return p;
}

}  // namespace vantrel::platform
