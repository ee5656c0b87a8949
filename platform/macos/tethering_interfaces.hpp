// Which interface a tablet plugged in by cable shows up on, on a Mac.
//
// SystemConfiguration tells an interface's type, but neither whether it is
// built in nor what is at the other end (its display name is words for
// people, in the user's language). A tablet tethered over USB, and a
// Thunderbolt port, are Ethernet-type links; so is the built-in port of a Mac
// mini, Studio, iMac or Pro, which is en0 there, as Wi-Fi is en0 on a laptop.
// So the cable is an Ethernet-type link other than en0, or a bridge (the
// Thunderbolt Bridge); Wi-Fi and every other type never are. A name the
// system does not list, or no list at all, falls back to the names alone.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/macos/system_configuration_ops.hpp"

namespace vantrel::platform::macos {

// By name only: bridgeN, or enN other than en0.
inline bool is_tethering_interface(std::string_view name) {
    return name.starts_with("bridge") || (name.starts_with("en") && name != "en0");
}

inline bool is_cable_link(std::string_view name, const std::optional<std::vector<NetworkLink>>& links) {
    if (name.starts_with("bridge")) return true;
    if (links) {
        auto it = std::ranges::find(*links, name, &NetworkLink::bsd_name);
        if (it != links->end()) return it->kind == LinkKind::ethernet && name != "en0";
    }
    return is_tethering_interface(name);
}

}  // namespace vantrel::platform::macos
