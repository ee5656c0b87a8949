// The host's network interface addresses, in the system's order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

struct InterfaceAddress {
    std::string name;      // e.g. "eth0", "en5"
    std::string address;   // standard text form: dotted decimal or IPv6 text
    bool ipv4 = false;
    bool loopback = false;  // the interface is a loopback interface
    bool operator==(const InterfaceAddress&) const = default;
};

class NetworkInterfaces {
public:
    virtual ~NetworkInterfaces() = default;
    // One entry per address (an interface with several addresses gives several),
    // in the system's order; an error text when the listing fails.
    virtual std::expected<std::vector<InterfaceAddress>, std::string> list() = 0;
    // Whether a tablet plugged in by cable (network tethering) shows up on an
    // interface of this name on this system.
    virtual bool is_tethering_interface(std::string_view name) const = 0;
};

}  // namespace vantrel::platform
