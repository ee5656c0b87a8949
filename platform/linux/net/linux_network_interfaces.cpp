#include "linux_network_interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace vantrel::platform {
namespace {

struct FreeIfaddrs {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

std::optional<std::string> address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (address->sa_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    else
        raw = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (!inet_ntop(address->sa_family, raw, text, sizeof text)) return std::nullopt;
    return std::string(text);
}

}  // namespace

std::expected<std::vector<InterfaceAddress>, std::string> LinuxNetworkInterfaces::list() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return std::unexpected(std::string("getifaddrs: ") + std::strerror(errno));
    std::unique_ptr<ifaddrs, FreeIfaddrs> owned(raw);

    std::vector<InterfaceAddress> entries;
    for (const ifaddrs* i = raw; i != nullptr; i = i->ifa_next) {
        if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)) continue;
        auto text = address_text(i->ifa_addr);
        if (!text) continue;
        entries.push_back(InterfaceAddress{
            .name = i->ifa_name ? i->ifa_name : "",
            .address = std::move(*text),
            .ipv4 = i->ifa_addr->sa_family == AF_INET,
            .loopback = (i->ifa_flags & IFF_LOOPBACK) != 0,
        });
    }
    return entries;
}

}  // namespace vantrel::platform
