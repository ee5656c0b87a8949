#include "host_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace vantrel::platform::avahi {

std::vector<HostAddress> host_addresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);

    std::vector<HostAddress> network, loopback;
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP) || !(ifa->ifa_flags & IFF_MULTICAST)) continue;
        const int family = ifa->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(ifa->ifa_addr)->sin6_addr);
        if (!inet_ntop(family, raw, text, sizeof text)) continue;
        const int index = static_cast<int>(if_nametoindex(ifa->ifa_name));
        if (index == 0) continue;
        HostAddress address{index, family == AF_INET, text};
        (ifa->ifa_flags & IFF_LOOPBACK ? loopback : network).push_back(std::move(address));
    }
    return network.empty() ? loopback : network;
}

}  // namespace vantrel::platform::avahi
