/*
 * Text, named keys and scroll deltas are turned into X11 terms here. UTF-16 is decoded into code
 * points, and each code point is then mapped to a keysym. Pixel scroll deltas pile up per axis in
 * ScrollAccumulator and leave as whole wheel clicks, with the leftover pixels carried into the
 * next add.
 */
#include "platform/linux/common/input_mapping.hpp"

#include <X11/keysym.h>

namespace vantrel::platform::linux_input {

std::vector<char32_t> decode_utf16(std::u16string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        // A high surrogate followed by a low one is one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and both units are consumed.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

unsigned long keysym_for_character(char32_t c) {
    if (c == U'\n' || c == U'\r') return XK_Return;
    if (c == U'\t') return XK_Tab;
    // Other C0 and C1 control characters have no keysym; 0 stands for none.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    // Latin-1 characters are their own keysym values.
    if (c <= 0xFF) return c;
    if (c > 0x10FFFF) return 0;
    // Beyond Latin-1 the Unicode keysym range is used: U+20AC gives 0x010020AC.
    return 0x01000000UL + c;
}

unsigned long keysym_for_key(NamedKey key) {
    switch (key) {
        case NamedKey::space: return XK_space;
        case NamedKey::tab: return XK_Tab;
        case NamedKey::enter: return XK_Return;
        case NamedKey::backspace: return XK_BackSpace;
        case NamedKey::forward_delete: return XK_Delete;
        case NamedKey::escape: return XK_Escape;
        case NamedKey::arrow_left: return XK_Left;
        case NamedKey::arrow_right: return XK_Right;
        case NamedKey::arrow_down: return XK_Down;
        case NamedKey::arrow_up: return XK_Up;
        case NamedKey::shift: return XK_Shift_L;
        case NamedKey::control: return XK_Control_L;
        case NamedKey::alt: return XK_Alt_L;
        case NamedKey::meta: return XK_Super_L;
    }
    return 0;
}

// Whole steps are taken and the remainder stays pending. With a step of 3 and pending -7, clicks
// is -2 and -1 stays for the next call.
int ScrollAccumulator::take_clicks(std::int64_t& pending) {
    std::int64_t clicks = pending / wheel_step_pixels;  // truncates towards zero: the sign stays with the remainder
    // Beyond the per-scroll cap the count is clamped and the whole remainder dropped, so a huge
    // delta does not spill into later calls.
    if (clicks > max_clicks_per_scroll || clicks < -max_clicks_per_scroll) {
        pending = 0;
        return clicks > 0 ? max_clicks_per_scroll : -max_clicks_per_scroll;
    }
    pending -= clicks * wheel_step_pixels;
    return int(clicks);
}

std::vector<WheelClicks> ScrollAccumulator::add(std::int32_t dx, std::int32_t dy) {
    pending_x_ += dx;
    pending_y_ += dy;
    std::vector<WheelClicks> out;
    // Y is reported before X. Positive dy maps to button 5 and negative to 4, positive dx to 7 and
    // negative to 6, each with a positive click count.
    if (int y = take_clicks(pending_y_); y != 0) out.push_back({y > 0 ? 5u : 4u, y > 0 ? y : -y});
    if (int x = take_clicks(pending_x_); x != 0) out.push_back({x > 0 ? 7u : 6u, x > 0 ? x : -x});
    return out;
}

}  // namespace vantrel::platform::linux_input
