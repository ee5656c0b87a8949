/*
 * Builds the SystemConfigurationOps table whose network_links call lists each interface
 * SystemConfiguration reports that has a readable BSD name, tagged Ethernet, Wi-Fi or other. The
 * array comes from a Copy call, so it is owned here and released once the loop is done.
 */
#include <SystemConfiguration/SystemConfiguration.h>

#include <array>

#include "platform/macos/native/system_ops.hpp"

namespace vantrel::platform::macos {

std::shared_ptr<const SystemConfigurationOps> system_configuration_ops() {
    auto ops = std::make_shared<SystemConfigurationOps>();
    ops->network_links = []() -> std::optional<std::vector<NetworkLink>> {
        // Under the create rule this array is owned and released below; the names and types read
        // from it come from Get calls, so they are borrowed and never released.
        CFArrayRef all = SCNetworkInterfaceCopyAll();
        if (!all) return std::nullopt;
        std::vector<NetworkLink> links;
        for (CFIndex i = 0, n = CFArrayGetCount(all); i < n; ++i) {
            auto interface = static_cast<SCNetworkInterfaceRef>(CFArrayGetValueAtIndex(all, i));
            CFStringRef name = SCNetworkInterfaceGetBSDName(interface);
            // BSD names are at most IFNAMSIZ (16) bytes with the NUL.
            std::array<char, 64> text{};
            // An entry is skipped when it has no BSD name or its name does not convert to UTF-8
            // within the 64-byte buffer.
            if (!name || !CFStringGetCString(name, text.data(), CFIndex(text.size()), kCFStringEncodingUTF8)) continue;
            CFStringRef type = SCNetworkInterfaceGetInterfaceType(interface);
            LinkKind kind = LinkKind::other;
            if (type && CFEqual(type, kSCNetworkInterfaceTypeEthernet))
                kind = LinkKind::ethernet;
            else if (type && CFEqual(type, kSCNetworkInterfaceTypeIEEE80211))
                kind = LinkKind::wifi;
            // The string is built from the buffer up to its NUL, so the unused zeroed tail is not
            // copied.
            links.push_back({text.data(), kind});
        }
        CFRelease(all);
        return links;
    };
    return ops;
}

}  // namespace vantrel::platform::macos
