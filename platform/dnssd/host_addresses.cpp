/*
 * Lists the addresses that a host name of our own is published with, falling back to loopback only
 * when nothing else can multicast.
 */
#include "host_addresses.hpp"

#include <net/if.h>

#include "platform/net/interface_walk.hpp"

namespace vantrel::platform::dnssd {

std::vector<HostAddress> host_addresses() {
    auto walked = net::walk_interface_addresses();
    if (!walked) return {};
    std::vector<HostAddress> network, loopback;
    for (auto& address : *walked) {
        if (!address.up || !address.multicast) continue;
        const unsigned index = if_nametoindex(address.name.c_str());
        // Each record needs an interface index, so an interface without one is skipped.
        if (index == 0) continue;
        HostAddress host{.interface_index = index, .ipv4 = address.ipv4, .bytes = std::move(address.bytes)};
        (address.loopback ? loopback : network).push_back(std::move(host));
    }
    return network.empty() ? loopback : network;
}

}  // namespace vantrel::platform::dnssd
