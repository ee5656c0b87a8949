/*
 * The interfaces are walked, and an address is kept only when its interface is up and can
 * multicast, the address prints as text and its interface name still yields an index. Loopback
 * addresses are returned only when no other address qualifies.
 */
#include "host_addresses.hpp"

#include <net/if.h>

#include "platform/net/interface_walk.hpp"

namespace vantrel::platform::avahi {

std::vector<HostAddress> host_addresses() {
    auto walked = net::walk_interface_addresses();
    // When the walk fails, the result is empty and no address is published for the host name.
    if (!walked) return {};
    std::vector<HostAddress> network, loopback;
    for (const auto& address : *walked) {
        if (!address.up || !address.multicast) continue;
        std::string text = net::address_text(address.ipv4, address.bytes);
        if (text.empty()) continue;
        const int index = static_cast<int>(if_nametoindex(address.name.c_str()));
        // if_nametoindex gives 0 when the name maps to no interface; Avahi needs a real index, so
        // the address is skipped.
        if (index == 0) continue;
        HostAddress host{index, address.ipv4, std::move(text)};
        (address.loopback ? loopback : network).push_back(std::move(host));
    }
    return network.empty() ? loopback : network;
}

}  // namespace vantrel::platform::avahi
