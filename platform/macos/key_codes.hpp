// The macOS virtual key code of each named key (the system's kVK_ values),
// kept as a pure table so that it is checked on every OS.
#pragma once

#include <cstdint>

#include "platform/events.hpp"

namespace vantrel::platform::macos {

constexpr std::uint16_t virtual_key_code(NamedKey key) {
    switch (key) {
        case NamedKey::space: return 49;
        case NamedKey::tab: return 48;
        case NamedKey::enter: return 36;           // return
        case NamedKey::backspace: return 51;       // delete backwards
        case NamedKey::forward_delete: return 117;
        case NamedKey::escape: return 53;
        case NamedKey::arrow_left: return 123;
        case NamedKey::arrow_right: return 124;
        case NamedKey::arrow_down: return 125;
        case NamedKey::arrow_up: return 126;
        case NamedKey::shift: return 56;
        case NamedKey::control: return 59;
        case NamedKey::alt: return 58;             // option
        case NamedKey::meta: return 55;            // command
    }
    return 0xFFFF;  // not reached: every key is listed above
}

}  // namespace vantrel::platform::macos
