// The Mac's interface list: the addresses from getifaddrs (a listing given
// in), and the cable rule asking SystemConfiguration each time what kind of
// link an interface is, so that a tablet plugged in a moment ago counts.
#pragma once

#include <memory>
#include <utility>

#include "platform/macos/system_configuration_ops.hpp"
#include "platform/macos/tethering_interfaces.hpp"
#include "platform/network_interfaces.hpp"

namespace vantrel::platform::macos {

class MacNetworkInterfaces final : public NetworkInterfaces {
public:
    MacNetworkInterfaces(std::unique_ptr<NetworkInterfaces> addresses, std::shared_ptr<const SystemConfigurationOps> ops)
        : addresses_(std::move(addresses)), ops_(std::move(ops)) {}

    std::expected<std::vector<InterfaceAddress>, std::string> list() override { return addresses_->list(); }
    bool is_tethering_interface(std::string_view name) const override {
        return is_cable_link(name, ops_->network_links ? ops_->network_links() : std::nullopt);
    }

private:
    std::unique_ptr<NetworkInterfaces> addresses_;
    std::shared_ptr<const SystemConfigurationOps> ops_;
};

}  // namespace vantrel::platform::macos
