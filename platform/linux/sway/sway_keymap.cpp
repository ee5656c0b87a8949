#include "sway_keymap.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>

namespace vantrel::platform::sway {

std::optional<std::uint32_t> KeymapSlots::find(std::uint32_t keysym) const {
    if (keysym == no_keysym) return std::nullopt;
    auto at = std::find(keysyms_.begin(), keysyms_.end(), keysym);
    if (at == keysyms_.end()) return std::nullopt;
    return std::uint32_t(at - keysyms_.begin()) + first_keycode - 8;
}

std::size_t KeymapSlots::size() const {
    return keysyms_.size() - std::size_t(std::count(keysyms_.begin(), keysyms_.end(), no_keysym));
}

bool KeymapSlots::ensure(const std::vector<std::uint32_t>& wanted, const std::vector<std::uint32_t>& keep) {
    std::vector<std::uint32_t> missing;
    for (auto k : wanted)
        if (k != no_keysym && !find(k) && std::find(missing.begin(), missing.end(), k) == missing.end())
            missing.push_back(k);
    if (missing.empty()) return false;
    if (size() + missing.size() > capacity) {
        // A held key stays on its code: the compositor and the focused window
        // hold that code pressed, and its release must come on it. Every other
        // key is freed.
        std::vector<std::uint32_t> fresh(keysyms_.size(), no_keysym);
        for (auto k : keep)
            if (auto at = std::find(keysyms_.begin(), keysyms_.end(), k); k != no_keysym && at != keysyms_.end())
                fresh[std::size_t(at - keysyms_.begin())] = k;
        keysyms_ = std::move(fresh);
        missing.clear();
        for (const auto* list : {&keep, &wanted})
            for (auto k : *list)
                if (k != no_keysym && !find(k) && std::find(missing.begin(), missing.end(), k) == missing.end())
                    missing.push_back(k);
    }
    // Free codes first, then new ones, as far as they go.
    std::size_t hole = 0;
    for (auto k : missing) {
        while (hole < keysyms_.size() && keysyms_[hole] != no_keysym) ++hole;
        if (hole < keysyms_.size()) keysyms_[hole] = k;
        else if (keysyms_.size() < capacity) keysyms_.push_back(k);
    }
    while (!keysyms_.empty() && keysyms_.back() == no_keysym) keysyms_.pop_back();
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
        if (keysyms_[i] == no_keysym) continue;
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
