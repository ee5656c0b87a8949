/*
 * Turns the interface walk's entries into InterfaceAddress records in the walk's order; a failed
 * walk passes its error text through unchanged.
 */
#include "linux_network_interfaces.hpp"

#include "platform/net/interface_walk.hpp"

namespace vantrel::platform {

std::expected<std::vector<InterfaceAddress>, std::string> LinuxNetworkInterfaces::list() {
    auto walked = net::walk_interface_addresses();
    if (!walked) return std::unexpected(std::move(walked.error()));
    std::vector<InterfaceAddress> entries;
    for (const auto& address : *walked) {
        std::string text = net::address_text(address.ipv4, address.bytes);
        // An address that yields no text is dropped rather than listed with an empty address.
        if (text.empty()) continue;
        entries.push_back(InterfaceAddress{
            .name = address.name,
            .address = std::move(text),
            .ipv4 = address.ipv4,
            .loopback = address.loopback,
        });
    }
    return entries;
}

}  // namespace vantrel::platform
