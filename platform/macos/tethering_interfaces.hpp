// The names a cable-connected tablet's network takes on macOS: bridgeN, or
// enN other than the built-in en0. Pure, so it is checked on any system.
#pragma once

#include <string_view>

namespace vantrel::platform::macos {

inline bool is_tethering_interface(std::string_view name) {
    return name.starts_with("bridge") || (name.starts_with("en") && name != "en0");
}

}  // namespace vantrel::platform::macos
