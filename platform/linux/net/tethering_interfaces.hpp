// The names a cable-connected tablet's network (USB tethering) takes on
// Linux: the USB gadget and RNDIS names (usb0, rndis0), USB network adapters
// named by address (enx…) or by their USB port (enp0s20f0u1, enp0s20u1c4i2),
// and a second classic Ethernet name (eth1, not the built-in eth0).
#pragma once

#include <cctype>
#include <string_view>

namespace vantrel::platform::linux_net {

inline bool is_tethering_interface(std::string_view name) {
    auto digit_follows = [&](std::string_view prefix) {
        return name.size() > prefix.size() && name.starts_with(prefix) &&
               std::isdigit(static_cast<unsigned char>(name[prefix.size()]));
    };
    if (digit_follows("usb") || digit_follows("rndis")) return true;
    if (name.starts_with("enx") && name.size() > 3) return true;
    if (digit_follows("eth")) return name != "eth0";
    // A predictable name on a USB port: "en", a bus path, then "u" and a port number.
    if (name.starts_with("en") && name.size() > 2 && (name[2] == 'p' || name[2] == 's')) {
        for (std::size_t i = 3; i + 1 < name.size(); ++i)
            if (name[i] == 'u' && std::isdigit(static_cast<unsigned char>(name[i + 1]))) return true;
    }
    return false;
}

}  // namespace vantrel::platform::linux_net
