#include "sway_keymap.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>

namespace vantrel::platform::sway {

std::optional<std::uint32_t> KeymapSlots::find(std::uint32_t keysym) const {
    auto at = std::find(keysyms_.begin(), keysyms_.end(), keysym);
    if (at == keysyms_.end()) return std::nullopt;
    return std::uint32_t(at - keysyms_.begin()) + first_keycode - 8;
}

bool KeymapSlots::ensure(const std::vector<std::uint32_t>& wanted, const std::vector<std::uint32_t>& keep) {
    std::vector<std::uint32_t> missing;
    for (auto k : wanted)
        if (!find(k) && std::find(missing.begin(), missing.end(), k) == missing.end()) missing.push_back(k);
    if (missing.empty()) return false;
    if (keysyms_.size() + missing.size() > capacity) {
        std::vector<std::uint32_t> fresh;
        for (const auto* list : {&keep, &wanted})
            for (auto k : *list)
                if (std::find(fresh.begin(), fresh.end(), k) == fresh.end() && fresh.size() < capacity) fresh.push_back(k);
        keysyms_ = std::move(fresh);
        return true;
    }
    keysyms_.insert(keysyms_.end(), missing.begin(), missing.end());
    return true;
}

std::uint32_t KeymapSlots::modifier_mask(std::uint32_t keysym) {
    switch (keysym) {
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R: return 1u << 0;
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R: return 1u << 2;
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R: return 1u << 3;
        case XKB_KEY_Super_L:
        case XKB_KEY_Super_R: return 1u << 6;
        default: return 0;
    }
}

std::string KeymapSlots::text() const {
    std::string codes, symbols, modifiers;
    for (std::size_t i = 0; i < keysyms_.size(); ++i) {
        const std::string key = "<K" + std::to_string(first_keycode + i) + ">";
        codes += "    " + key + " = " + std::to_string(first_keycode + i) + ";\n";
        char name[64];
        if (xkb_keysym_get_name(keysyms_[i], name, sizeof name) <= 0) std::snprintf(name, sizeof name, "0x%x", keysyms_[i]);
        symbols += "    key " + key + " { [ " + name + " ] };\n";
        switch (modifier_mask(keysyms_[i])) {
            case 1u << 0: modifiers += "    modifier_map Shift { " + key + " };\n"; break;
            case 1u << 2: modifiers += "    modifier_map Control { " + key + " };\n"; break;
            case 1u << 3: modifiers += "    modifier_map Mod1 { " + key + " };\n"; break;
            case 1u << 6: modifiers += "    modifier_map Mod4 { " + key + " };\n"; break;
            default: break;
        }
    }
    return "xkb_keymap {\n"
           "  xkb_keycodes \"vantrel\" {\n    minimum = 8;\n    maximum = 255;\n" + codes + "  };\n"
           "  xkb_types \"vantrel\" { include \"complete\" };\n"
           "  xkb_compatibility \"vantrel\" { include \"complete\" };\n"
           "  xkb_symbols \"vantrel\" {\n" + symbols + modifiers + "  };\n"
           "};\n";
}

}  // namespace vantrel::platform::sway
