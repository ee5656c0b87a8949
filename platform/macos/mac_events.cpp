#include "platform/macos/mac_events.hpp"

#include "platform/macos/key_codes.hpp"

#include <cmath>
#include <limits>

namespace vantrel::platform::macos {

namespace {

constexpr std::uint32_t button_left = 0;
constexpr std::uint32_t button_right = 1;
constexpr std::uint32_t scroll_wheel_count = 2;

std::int32_t negated(std::int32_t v) {
    return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -v;
}

// The units of one typed character: a surrogate pair stays together.
std::size_t character_length(std::u16string_view text) {
    const bool pair = text.size() >= 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 &&
                      text[1] <= 0xDFFF;
    return pair ? 2 : 1;
}

}  // namespace

// The tablet's deltas say where the view goes (positive: further down and
// right, as a wheel turned towards the user). Quartz's wheel values say where
// the content goes: positive scrolls up and left, as NSEvent reports a
// scroll-up as positive. So both change sign, vertical first.
ScrollWheels scroll_wheels(std::int32_t dx, std::int32_t dy) { return {negated(dy), negated(dx)}; }

MouseEventCode mouse_event_code(MouseAction action) {
    switch (action) {
        case MouseAction::move: return {5, button_left};
        case MouseAction::drag: return {6, button_left};
        case MouseAction::left_down: return {1, button_left};
        case MouseAction::left_up: return {2, button_left};
        case MouseAction::right_down: return {3, button_right};
        case MouseAction::right_up: return {4, button_right};
    }
    return {5, button_left};  // not reached: every action is listed above
}

// Each event gets a fresh source for the HID system state, released as soon
// as the event exists; no source or no event drops it silently.
template <typename Make, typename Prepare>
void MacEvents::post_one(Make make, Prepare prepare) {
    if (!alive_->load()) return;
    const CoreGraphicsOps& cg = *graphics_;
    CfRef source = cg.event_source_create(event_source_hid_system);
    if (!source) return;
    CfRef event = make(source);
    cg.release(source);
    if (!event) return;
    prepare(event);
    cg.event_post(event_tap_hid, event);
    cg.release(event);
}

// A press within the system's double-click interval of the last one, of the
// same button and on the same spot, continues its count; its release carries
// the press's count. Applications read the count, not the timing: without it
// a double tap selects no word and opens no file.
std::int64_t MacEvents::click_count(MouseAction action, CgPoint global) {
    const bool press = action == MouseAction::left_down || action == MouseAction::right_down;
    const bool release = action == MouseAction::left_up || action == MouseAction::right_up;
    if (!press && !release) return 0;
    const std::uint32_t button = mouse_event_code(action).button;
    std::lock_guard lock(click_mutex_);
    if (release) return last_press_ && last_press_->button == button ? last_press_->count : 1;
    const Clock::time_point when = now_();
    const double interval = graphics_->double_click_interval();
    const bool continues =
        last_press_ && last_press_->button == button && std::isfinite(interval) && interval > 0 &&
        when - last_press_->when <= std::chrono::duration<double>(interval) &&
        std::hypot(global.x - last_press_->at.x, global.y - last_press_->at.y) <= click_spot_radius;
    const std::int64_t count = continues ? last_press_->count + 1 : 1;
    last_press_ = Press{button, global, when, count};
    return count;
}

void MacEvents::post_mouse(MouseAction action, Point local) {
    const MouseEventCode code = mouse_event_code(action);
    CgPoint global{};
    post_one(
        [&](CfRef source) {
            const CgRect bounds = graphics_->display_bounds(display_);
            global = {bounds.origin.x + local.x, bounds.origin.y + local.y};
            return graphics_->mouse_event_create(source, code.type, global, code.button);
        },
        [&](CfRef event) {
            if (const std::int64_t count = click_count(action, global))
                graphics_->event_set_integer_field(event, mouse_event_click_state, count);
        });
}

void MacEvents::post_scroll(std::int32_t dx, std::int32_t dy) {
    const ScrollWheels wheels = scroll_wheels(dx, dy);
    post_one([&](CfRef source) {
        return graphics_->scroll_event_create(source, scroll_units_pixel, scroll_wheel_count, wheels.vertical,
                                              wheels.horizontal, 0);
    });
}

void MacEvents::post_key(NamedKey key, bool down) {
    post_one([&](CfRef source) { return graphics_->keyboard_event_create(source, virtual_key_code(key), down); });
}

void MacEvents::post_text_half(std::u16string_view text, bool down) {
    static constexpr char16_t nothing = 0;  // an empty text still hands over a valid pointer
    const char16_t* units = text.empty() ? &nothing : text.data();
    post_one([&](CfRef source) { return graphics_->keyboard_event_create(source, 0, down); },
             [&](CfRef event) { graphics_->keyboard_set_unicode(event, text.size(), units); });
}

// One press-and-release pair per character: applications may read the key
// code instead of the attached text, and many keep only the first character
// of a text that arrives on one key. A stop request is honoured between
// characters, so a long paste ends promptly at disconnect; a failed press
// does not keep its release from being tried.
void MacEvents::post_text(std::u16string_view text, StopToken stop) {
    while (!text.empty() && !stop.stop_requested()) {
        const std::u16string_view character = text.substr(0, character_length(text));
        post_text_half(character, true);
        post_text_half(character, false);
        text.remove_prefix(character.size());
    }
}

}  // namespace vantrel::platform::macos
