/*
 * Turns the getifaddrs list into WalkedAddress records, one per IPv4 or IPv6 address, with the raw
 * address bytes, the interface name and its up, loopback and multicast flags. The list is owned by
 * a unique_ptr, so it is freed on every return. address_text turns such bytes back into text.
 */
#include "platform/net/interface_walk.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vantrel::platform::net {
namespace {

struct FreeIfaddrs {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

// Only 16-byte link-local addresses are touched. E.g. bytes fe 80 00 04 … become fe 80 00 00 …;
// second byte 0x80 passes the test (0x80 & 0xc0 == 0x80), while 0xc0 does not.
void clear_embedded_scope(std::string& bytes) {
    if (bytes.size() != 16) return;
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    const bool link_local = first == 0xfe && (second & 0xc0) == 0x80;  // fe80::/10
    if (!link_local) return;
    bytes[2] = 0;
    bytes[3] = 0;
}

// Gives an empty string on the wrong length (4 bytes for IPv4, 16 for IPv6) or when inet_ntop
// fails; INET6_ADDRSTRLEN fits either family.
std::string address_text(bool ipv4, std::string_view bytes) {
    if (bytes.size() != (ipv4 ? 4u : 16u)) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(ipv4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text)) return {};
    return text;
}

std::expected<std::vector<WalkedAddress>, std::string> walk_interface_addresses() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return std::unexpected(std::string("getifaddrs: ") + std::strerror(errno));
    std::unique_ptr<ifaddrs, FreeIfaddrs> owned(raw);

    std::vector<WalkedAddress> walked;
    for (const ifaddrs* i = raw; i != nullptr; i = i->ifa_next) {
        // Entries without an address are skipped.
        if (!i->ifa_addr) continue;
        WalkedAddress address;
        if (i->ifa_addr->sa_family == AF_INET) {
            const auto& in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
            address.ipv4 = true;
            address.bytes.assign(reinterpret_cast<const char*>(&in), sizeof in);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const auto& in6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
            address.bytes.assign(reinterpret_cast<const char*>(&in6), sizeof in6);
            clear_embedded_scope(address.bytes);
        } else {
            // Any other family is left out.
            continue;
        }
        // A null name becomes the empty string.
        address.name = i->ifa_name ? i->ifa_name : "";
        address.up = (i->ifa_flags & IFF_UP) != 0;
        address.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        address.multicast = (i->ifa_flags & IFF_MULTICAST) != 0;
        walked.push_back(std::move(address));
    }
    return walked;
}

}  // namespace vantrel::platform::net
