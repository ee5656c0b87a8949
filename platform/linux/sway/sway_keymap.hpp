// The virtual keyboard's own keymap: every keysym to press gets a key of its
// own at the first level, so any character types without a layout of the
// user's and without modifiers. The keymap grows as new characters come and
// starts afresh when its keys run out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform::sway {

class KeymapSlots {
public:
    // XKB key codes 9..255 (what X clients can take too): 247 keys.
    static constexpr std::uint32_t first_keycode = 9;
    static constexpr std::uint32_t last_keycode = 255;

    static constexpr std::size_t capacity = last_keycode - first_keycode + 1;

    // Makes every keysym of wanted (at most capacity - keep.size() of them)
    // have a key, adding the missing ones; true when the keymap changed and
    // must be sent again. When the keys run out, the keymap starts afresh
    // with the keysyms of keep (keys held down), each on the code it had,
    // and those wanted.
    bool ensure(const std::vector<std::uint32_t>& wanted, const std::vector<std::uint32_t>& keep);
    // The evdev key code (XKB code - 8) of a keysym the keymap holds.
    std::optional<std::uint32_t> find(std::uint32_t keysym) const;
    // How many keysyms have a key.
    std::size_t size() const;
    // The keymap in XKB's text format, for the keyboard's keymap request.
    std::string text() const;

    // The modifier bit (XKB's real modifiers: Shift 0, Control 2, Mod1 3, Mod4 6) a keysym holds, or 0.
    static std::uint32_t modifier_mask(std::uint32_t keysym);

private:
    static constexpr std::uint32_t no_keysym = 0;  // a free code between taken ones
    std::vector<std::uint32_t> keysyms_;  // index i is XKB key code first_keycode + i
};

}  // namespace vantrel::platform::sway
