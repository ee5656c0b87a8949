// SystemConfiguration's list of network interfaces: the kind of link behind
// each BSD name, for telling a tablet on a cable from the Mac's own networks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform::macos {

enum class LinkKind { ethernet, wifi, other };

struct NetworkLink {
    std::string bsd_name;  // "en0"
    LinkKind kind = LinkKind::other;
    bool operator==(const NetworkLink&) const = default;
};

struct SystemConfigurationOps {
    // SCNetworkInterfaceCopyAll, each entry's SCNetworkInterfaceGetBSDName
    // and SCNetworkInterfaceGetInterfaceType (kSCNetworkInterfaceTypeEthernet,
    // kSCNetworkInterfaceTypeIEEE80211, anything else); entries without a BSD
    // name are left out. nullopt when the system gives no list.
    std::function<std::optional<std::vector<NetworkLink>>()> network_links;
};

}  // namespace vantrel::platform::macos
