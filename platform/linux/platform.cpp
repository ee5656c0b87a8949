// The Linux platform: X11 for the screen, monitors and input, PulseAudio for
// system audio, Avahi for mDNS, the kernel's interface list.
#include "platform/platform.hpp"

#include "platform/linux/avahi/avahi_mdns.hpp"
#include "platform/linux/net/linux_network_interfaces.hpp"
#include "platform/linux/pulse/pulse_system_audio.hpp"
#include "platform/linux/x11/x11_backend.hpp"

namespace vantrel::platform {

Platform make_platform() {
    auto x11 = make_x11_backend();
    Platform p;
    p.screen = std::move(x11.screen);
    p.monitors = std::move(x11.monitors);
    p.events = std::move(x11.events);
    p.audio = std::make_shared<PulseSystemAudio>();
    p.mdns = std::make_shared<AvahiMdns>();
    p.interfaces = std::make_shared<LinuxNetworkInterfaces>();
    p.wording = {.system = "linux", .computer_en = "computer", .computer_es = "computadora"};
    return p;
}

}  // namespace vantrel::platform
