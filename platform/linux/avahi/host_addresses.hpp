// The host's addresses that the advertised host name should resolve to.
#pragma once

#include <string>
#include <vector>

namespace vantrel::platform::avahi {

struct HostAddress {
    int interface_index = 0;
    bool ipv4 = false;
    std::string text;  // dotted decimal or IPv6 text, without a scope
};

// Addresses of the interfaces that are up and can multicast, loopback ones
// excepted; on a host with no such interface, the loopback addresses, since
// then loopback is the only network the name can be answered on.
std::vector<HostAddress> host_addresses();

}  // namespace vantrel::platform::avahi
