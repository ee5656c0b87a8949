// The key names the tablet sends for keys that type no character.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/events.hpp"

namespace vantrel::input {

// Names compared byte for byte, case-sensitive.
inline constexpr std::array<std::pair<std::string_view, platform::NamedKey>, 15> special_keys = {{
    {" ", platform::NamedKey::space},
    {"Space", platform::NamedKey::space},
    {"Tab", platform::NamedKey::tab},
    {"Enter", platform::NamedKey::enter},
    {"Backspace", platform::NamedKey::backspace},
    {"Delete", platform::NamedKey::forward_delete},
    {"Escape", platform::NamedKey::escape},
    {"ArrowLeft", platform::NamedKey::arrow_left},
    {"ArrowRight", platform::NamedKey::arrow_right},
    {"ArrowDown", platform::NamedKey::arrow_down},
    {"ArrowUp", platform::NamedKey::arrow_up},
    {"Shift", platform::NamedKey::shift},
    {"Control", platform::NamedKey::control},
    {"Alt", platform::NamedKey::alt},
    {"Meta", platform::NamedKey::meta},
}};

// Linear scan of the fifteen pairs, exact and case-sensitive, so "enter" finds nothing. Both " "
// and "Space" map to the space key, and the first match wins.
constexpr std::optional<platform::NamedKey> special_key(std::string_view name) {
    for (const auto& [key_name, key] : special_keys)
        if (key_name == name) return key;
    // No match sends apply_input to its character path, which types the name only when it is one
    // scalar.
    return std::nullopt;
}

}  // namespace vantrel::input
