// The host's addresses that an advertised host name of our own answers with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::platform::dnssd {

struct HostAddress {
    uint32_t interface_index = 0;
    bool ipv4 = false;
    std::string bytes;  // 4 or 16 bytes in network order: the record's data
};

// Addresses of the interfaces that are up and can multicast, loopback ones
// excepted; on a host with no such interface, the loopback addresses, since
// then loopback is the only network the name can be answered on.
std::vector<HostAddress> host_addresses();

}  // namespace vantrel::platform::dnssd
