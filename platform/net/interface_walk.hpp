// The one walk over the host's interface addresses (getifaddrs(3)), shared by
// the address list of the connection URL and the records a host name of our
// own answers with, on Linux and macOS alike.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform::net {

struct WalkedAddress {
    std::string name;   // the interface's name
    bool ipv4 = false;  // else IPv6
    std::string bytes;  // 4 or 16 bytes in network order, as they go on the wire
    bool up = false;
    bool loopback = false;
    bool multicast = false;
};

// IPv4 and IPv6 addresses in the system's order; other families are skipped.
std::expected<std::vector<WalkedAddress>, std::string> walk_interface_addresses();

// macOS (like the other systems of its network stack's lineage) hands out a
// link-local IPv6 address with its interface's index in bytes 2 and 3
// (fe80:5::1 for fe80::1 on interface 5). On the wire, and in an AAAA record,
// those bytes are zero: they are cleared here. Other addresses pass unchanged.
void clear_embedded_scope(std::string& ipv6_bytes);

// The usual text of an address of 4 or 16 bytes ("192.168.1.20", "fe80::1"),
// or empty when the bytes are neither.
std::string address_text(bool ipv4, std::string_view bytes);

}  // namespace vantrel::platform::net
