#include "host_addresses.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace vantrel::platform::dnssd {

std::vector<HostAddress> host_addresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);

    std::vector<HostAddress> network, loopback;
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP) || !(ifa->ifa_flags & IFF_MULTICAST)) continue;
        HostAddress address;
        if (ifa->ifa_addr->sa_family == AF_INET) {
            const auto& in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr;
            address.ipv4 = true;
            address.bytes.assign(reinterpret_cast<const char*>(&in), sizeof in);
        } else if (ifa->ifa_addr->sa_family == AF_INET6) {
            const auto& in6 = reinterpret_cast<const sockaddr_in6*>(ifa->ifa_addr)->sin6_addr;
            address.bytes.assign(reinterpret_cast<const char*>(&in6), sizeof in6);
        } else {
            continue;
        }
        address.interface_index = if_nametoindex(ifa->ifa_name);
        if (address.interface_index == 0) continue;
        (ifa->ifa_flags & IFF_LOOPBACK ? loopback : network).push_back(std::move(address));
    }
    return network.empty() ? loopback : network;
}

}  // namespace vantrel::platform::dnssd
