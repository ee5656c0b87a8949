// The host's interface addresses on Linux, read with getifaddrs(3).
#pragma once

#include "platform/network_interfaces.hpp"
#include "tethering_interfaces.hpp"

namespace vantrel::platform {

class LinuxNetworkInterfaces : public NetworkInterfaces {
public:
    // IPv4 and IPv6 addresses in the kernel's order; other families are skipped.
    std::expected<std::vector<InterfaceAddress>, std::string> list() override;
    bool is_tethering_interface(std::string_view name) const override {
        return linux_net::is_tethering_interface(name);
    }
};

}  // namespace vantrel::platform
