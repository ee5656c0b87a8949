// The pure half of input every Linux desktop shares: UTF-16 decoding,
// keysyms of characters and named keys, and wheel clicks from pixel
// scrolling with carried remainders.
#include <gtest/gtest.h>

#include "platform/linux/common/input_mapping.hpp"

#include <X11/keysym.h>

namespace vantrel::platform::linux_input {
namespace {

// The pair 0xD83D 0xDE00 decodes as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Each lone half
// becomes U+FFFD, and the character after it is still decoded.
TEST(DecodeUtf16, SurrogatePairsBecomeOneCharacterAndLoneHalvesAreReplaced) {
    struct Case {
        std::u16string text;
        std::vector<char32_t> expected;
    } cases[] = {
        {u"", {}},
        {u"aé€", {U'a', U'é', U'€'}},
        {u"😀x", {0x1F600, U'x'}},
        {std::u16string{char16_t(0xD83D)}, {0xFFFD}},                 // high half at the end
        {std::u16string{char16_t(0xD83D), u'a'}, {0xFFFD, U'a'}},    // high half then no low half
        {std::u16string{char16_t(0xDE00), u'a'}, {0xFFFD, U'a'}},    // low half alone
    };
    for (auto& c : cases) EXPECT_EQ(decode_utf16(c.text), c.expected);
}

// Printable Latin-1 code points are their own keysyms. Code points above that map to 0x01000000
// plus the code point, so € (U+20AC) gives 0x010020AC. Newline and carriage return give Return,
// and tab gives Tab. Other C0 controls, DEL, C1 controls and code points past U+10FFFF give 0.
TEST(KeysymForCharacter, Latin1IsTheCodePointOthersAreUnicodeKeysyms) {
    struct Case {
        char32_t c;
        unsigned long keysym;
    } cases[] = {
        {U'a', XK_a},          {U' ', XK_space},           {U'~', XK_asciitilde},
        {U'é', XK_eacute},     {0xA0, XK_nobreakspace},    {U'ÿ', XK_ydiaeresis},
        {U'€', 0x010020AC},    {U'ж', 0x01000436},         {0x1F600, 0x0101F600},
        {U'\n', XK_Return},    {U'\r', XK_Return},         {U'\t', XK_Tab},
        {0x07, 0},             {0x7F, 0},                  {0x85, 0},
        {0x110000, 0},
    };
    // The message names the failing code point in hex.
    for (auto& c : cases) EXPECT_EQ(keysym_for_character(c.c), c.keysym) << std::hex << unsigned(c.c);
}

// Modifiers map to their left-hand keysyms, with meta mapped to Super_L.
TEST(KeysymForKey, EveryNamedKeyHasItsKey) {
    struct Case {
        NamedKey key;
        unsigned long keysym;
    } cases[] = {
        {NamedKey::space, XK_space},       {NamedKey::tab, XK_Tab},
        {NamedKey::enter, XK_Return},      {NamedKey::backspace, XK_BackSpace},
        {NamedKey::forward_delete, XK_Delete}, {NamedKey::escape, XK_Escape},
        {NamedKey::arrow_left, XK_Left},   {NamedKey::arrow_right, XK_Right},
        {NamedKey::arrow_down, XK_Down},   {NamedKey::arrow_up, XK_Up},
        {NamedKey::shift, XK_Shift_L},     {NamedKey::control, XK_Control_L},
        {NamedKey::alt, XK_Alt_L},         {NamedKey::meta, XK_Super_L},
    };
    for (auto& c : cases) EXPECT_EQ(keysym_for_key(c.key), c.keysym) << int(c.key);
}

// WheelClicks reads as {button, count}: 4 is up, 5 down, 6 left and 7 right, and one step is 53
// pixels. For example, -80 gives one click up and carries -27; adding -26 reaches -53, one more
// click. In the two-axis case, -110 gives two left clicks and 160 three down, and the down clicks
// come first.
TEST(ScrollAccumulator, ClicksPerStepWithSignsKeptAndRemaindersCarried) {
    using Clicks = std::vector<WheelClicks>;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> scrolls;  // (dx, dy) in order
        std::vector<Clicks> expected;              // clicks after each scroll
    } cases[] = {
        {"one step down", {{0, 53}}, {{{5, 1}}}},
        {"two steps up", {{0, -106}}, {{{4, 2}}}},
        {"right and left", {{60, 0}, {-60, 0}}, {{{7, 1}}, {{6, 1}}}},
        {"less than a step waits", {{0, 30}, {0, 30}}, {{}, {{5, 1}}}},
        {"remainder carried twice", {{0, 52}, {0, 1}, {0, 52}, {0, 1}}, {{}, {{5, 1}}, {}, {{5, 1}}}},
        {"opposite halves cancel", {{0, 40}, {0, -40}, {0, 40}}, {{}, {}, {}}},
        {"remainder keeps its sign", {{0, -80}, {0, -26}}, {{{4, 1}}, {{4, 1}}}},
        {"both axes, vertical first", {{-110, 160}}, {{{5, 3}, {6, 2}}}},
        {"a wild delta is capped, not queued", {{0, 2147483647}, {0, 10}},
         {{{5, max_clicks_per_scroll}}, {}}},
        {"most negative delta", {{-2147483647 - 1, 0}}, {{{6, max_clicks_per_scroll}}}},
    };
    for (auto& c : cases) {
        // A fresh accumulator per case keeps remainders from leaking between cases.
        ScrollAccumulator scroll;
        for (std::size_t i = 0; i < c.scrolls.size(); ++i)
            EXPECT_EQ(scroll.add(c.scrolls[i].first, c.scrolls[i].second), c.expected[i]) << c.what << " #" << i;
    }
}

}  // namespace
}  // namespace vantrel::platform::linux_input
