// The pure half of input that every Linux desktop backend shares: which
// keysym a character or named key is, how UTF-16 text splits into characters,
// and how pixel scrolling becomes wheel clicks.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/events.hpp"

namespace vantrel::platform::linux_input {

// Characters of UTF-16 text; a lone surrogate becomes U+FFFD.
std::vector<char32_t> decode_utf16(std::u16string_view text);

// The keysym that types the character: Latin-1 keysyms are the code point,
// every other character is 0x01000000 + code point; line feed, carriage return
// and tab are the Return and Tab keys. 0 for other control characters (not typed).
unsigned long keysym_for_character(char32_t c);

unsigned long keysym_for_key(NamedKey key);

// X has only wheel clicks (buttons 4..7): pixel deltas are summed per axis and
// every wheel_step_pixels make one click, the remainder waiting for the next
// scroll. 53 pixels is what browsers scroll for one wheel notch on X.
inline constexpr int wheel_step_pixels = 53;
// A single scroll never sends more clicks than this per axis; the excess is dropped
// so that a wild delta cannot flood the server.
inline constexpr int max_clicks_per_scroll = 50;

struct WheelClicks {
    unsigned button = 0;  // 4 up, 5 down, 6 left, 7 right
    int count = 0;
    bool operator==(const WheelClicks&) const = default;
};

class ScrollAccumulator {
public:
    // The clicks to send for this scroll, vertical first; positive dy scrolls down (5), negative up (4),
    // positive dx right (7), negative left (6).
    std::vector<WheelClicks> add(std::int32_t dx, std::int32_t dy);

private:
    static int take_clicks(std::int64_t& pending);
    std::int64_t pending_x_ = 0;
    std::int64_t pending_y_ = 0;
};

}  // namespace vantrel::platform::linux_input
