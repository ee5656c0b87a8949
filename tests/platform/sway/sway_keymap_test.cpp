// The virtual keyboard's keymap: what it holds compiles as the compositor
// compiles it, every key types its keysym, and running out of keys keeps the
// keys held down.
#include "platform/linux/sway/sway_keymap.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>

namespace vantrel::platform::sway {
namespace {

struct Compiled {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, &xkb_keymap_unref};
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state{nullptr, &xkb_state_unref};

    explicit Compiled(const std::string& text) {
        keymap.reset(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (keymap) state.reset(xkb_state_new(keymap.get()));
    }
    // The keysym an evdev key code types.
    xkb_keysym_t typed(std::uint32_t key) const { return xkb_state_key_get_one_sym(state.get(), key + 8); }
};

TEST(SwayKeymap, EveryKeyTypesItsKeysym) {
    KeymapSlots slots;
    const std::vector<std::uint32_t> wanted{'a', 'A', '!', ' ', 0xe9 /* é */, 0x10020ac /* € */,
                                            0x1000416 /* Ж */, 0x101f600 /* 😀 */, XKB_KEY_Return,
                                            XKB_KEY_BackSpace, XKB_KEY_Left, XKB_KEY_Shift_L, XKB_KEY_Super_L};
    EXPECT_TRUE(slots.ensure(wanted, {}));
    EXPECT_FALSE(slots.ensure({'a', 0x101f600}, {})) << "nothing new: the keymap need not be sent again";
    Compiled compiled(slots.text());
    ASSERT_TRUE(compiled.keymap) << slots.text();
    for (auto sym : wanted) {
        auto key = slots.find(sym);
        ASSERT_TRUE(key) << std::hex << sym;
        EXPECT_EQ(compiled.typed(*key), sym) << std::hex << sym;
    }
    // Shift acts as the Shift modifier in the compositor's state.
    xkb_state_update_key(compiled.state.get(), *slots.find(XKB_KEY_Shift_L) + 8, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_mod_name_is_active(compiled.state.get(), XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE), 1);
}

TEST(SwayKeymap, RunningOutOfKeysStartsAfreshKeepingHeldKeys) {
    KeymapSlots slots;
    std::vector<std::uint32_t> first;
    for (std::uint32_t c = 0; c < KeymapSlots::capacity; ++c) first.push_back(0x1000400 + c);
    EXPECT_TRUE(slots.ensure(first, {}));
    EXPECT_EQ(slots.size(), KeymapSlots::capacity);
    EXPECT_TRUE(slots.ensure({0x1002000}, {XKB_KEY_Shift_L}));
    EXPECT_EQ(slots.size(), 2u);
    EXPECT_TRUE(slots.find(XKB_KEY_Shift_L));
    EXPECT_TRUE(slots.find(0x1002000));
    EXPECT_FALSE(slots.find(0x1000400));
    Compiled compiled(slots.text());
    ASSERT_TRUE(compiled.keymap);
    EXPECT_EQ(compiled.typed(*slots.find(0x1002000)), 0x1002000u);
}

// A key held down across a fresh start is released on the key code it was
// pressed on, and that code still types what it typed: otherwise the
// compositor keeps the old code pressed (Control stays down) and the release
// lands on a key that was never pressed.
TEST(SwayKeymap, HeldKeysKeepTheirCodesWhenTheKeymapStartsAfresh) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> held;
    };
    for (const auto& c : {Case{"Control", {XKB_KEY_Control_L}},
                          Case{"Control and Shift", {XKB_KEY_Control_L, XKB_KEY_Shift_L}},
                          Case{"a letter and Alt", {'x', XKB_KEY_Alt_L}}}) {
        KeymapSlots slots;
        // Keys taken first, so the held ones do not sit at the start of the keymap.
        std::vector<std::uint32_t> first;
        for (std::uint32_t i = 0; i < 40; ++i) first.push_back(0x1000400 + i);
        ASSERT_TRUE(slots.ensure(first, {}));
        ASSERT_TRUE(slots.ensure(c.held, {}));
        std::vector<std::uint32_t> pressed_on;
        for (auto sym : c.held) pressed_on.push_back(*slots.find(sym));

        std::vector<std::uint32_t> many;
        for (std::uint32_t i = 0; i < KeymapSlots::capacity - c.held.size(); ++i) many.push_back(0x1002000 + i);
        ASSERT_TRUE(slots.ensure(many, c.held)) << c.what;
        EXPECT_FALSE(slots.find(0x1000400)) << c.what << ": the old keys were not dropped";
        Compiled compiled(slots.text());
        ASSERT_TRUE(compiled.keymap) << c.what;
        for (std::size_t i = 0; i < c.held.size(); ++i) {
            EXPECT_EQ(slots.find(c.held[i]), pressed_on[i]) << c.what << ": held key moved";
            EXPECT_EQ(compiled.typed(pressed_on[i]), c.held[i]) << c.what;
        }
        // Every key wanted found room beside the held ones, each its own code.
        std::set<std::uint32_t> codes(pressed_on.begin(), pressed_on.end());
        for (auto sym : many) {
            auto key = slots.find(sym);
            ASSERT_TRUE(key) << c.what << std::hex << ": no key for " << sym;
            EXPECT_EQ(compiled.typed(*key), sym) << c.what;
            codes.insert(*key);
        }
        EXPECT_EQ(codes.size(), many.size() + c.held.size()) << c.what << ": two keysyms on one code";
    }
}

}  // namespace
}  // namespace vantrel::platform::sway
