/*
 * Turns one decoded tablet message into local mouse, scroll and key events through
 * platform::Events. It records in the caller's HeldInput what the connection holds down and where
 * its pointer last was. apply_input is called once per message, and release_held uses the same
 * record to lift whatever is still pressed. Scroll relies on the position stored by earlier mouse
 * messages, so messages must be applied in arrival order, with one HeldInput per connection.
 */
#include "input/apply_input.hpp"

#include <cmath>
#include <limits>
#include <type_traits>

#include "input/keys.hpp"
#include "input/utf.hpp"

namespace vantrel::input {
namespace {

using platform::MouseAction;

constexpr std::uint8_t left_button = 0;
constexpr std::uint8_t right_button = 2;

// Nearest integer, halves away from zero, clamped to the 32-bit range (NaN gives 0).
std::int32_t scroll_pixels(double delta) {
    if (std::isnan(delta)) return 0;
    const double r = std::round(delta);
    // Example: 2.5 gives 3, -2.5 gives -3 and 1e12 gives the int32 maximum. The clamp comes before
    // the cast because converting an out-of-range double to int32 is undefined.
    if (r >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (r <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

}  // namespace

void apply_input(const ClientMsg& msg, HeldInput& held, const MonitorGeometry& geometry,
                 platform::Events& events, StopToken stop) {
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Move> || std::is_same_v<M, Down> || std::is_same_v<M, Up>) {
                // The position is stored before any event is posted, so a later Scroll, which
                // carries no point, can bring the pointer back here.
                const platform::Point at = geometry.to_points({m.x, m.y});
                held.last_point = at;
                held.has_point = true;
                if constexpr (std::is_same_v<M, Move>) {
                    events.post_mouse(held.left_button_down ? MouseAction::drag : MouseAction::move, at);
                } else if constexpr (std::is_same_v<M, Down>) {
                    if (m.button == right_button) {
                        held.right_pressed = true;
                        events.post_mouse(MouseAction::right_down, at);
                    } else {
                        // Only button 0 turns later moves into drags. Any other button that is not
                        // 2 still posts a left press and sets left_pressed, so release_held lifts
                        // it, but moves stay plain moves.
                        if (m.button == left_button) held.left_button_down = true;
                        held.left_pressed = true;
                        events.post_mouse(MouseAction::left_down, at);
                    }
                } else {
                    if (m.button == right_button) {
                        held.right_pressed = false;
                        events.post_mouse(MouseAction::right_up, at);
                    } else {
                        if (m.button == left_button) held.left_button_down = false;
                        held.left_pressed = false;
                        events.post_mouse(MouseAction::left_up, at);
                    }
                }
            } else if constexpr (std::is_same_v<M, Scroll>) {
                // A scroll goes wherever the shared pointer is, which the
                // user's mouse or another tablet may have taken elsewhere:
                // bring it back to this tablet's own place on its monitor
                // first. With no place yet, the scroll would land on a screen
                // the tablet cannot see.
                if (!held.has_point) return;
                events.post_mouse(held.left_button_down ? MouseAction::drag : MouseAction::move, held.last_point);
                events.post_scroll(scroll_pixels(m.dx), scroll_pixels(m.dy));
            } else if constexpr (std::is_same_v<M, Key>) {
                // Named keys are remembered in held.keys so release_held can lift any left down.
                // Character keys are typed as text on press only, and their release is ignored. A
                // name that is neither special nor exactly one scalar is dropped.
                if (auto key = special_key(m.key)) {
                    if (m.down)
                        held.keys.insert(*key);
                    else
                        held.keys.erase(*key);
                    events.post_key(*key, m.down);
                } else if (m.down && is_single_scalar(m.key)) {
                    post_text(m.key, events, stop);
                }
            } else if constexpr (std::is_same_v<M, Text>) {
                post_text(m.s, events, stop);
            }
            // Hello and Refresh are the stream handler's business: nothing to inject.
        },
        msg);
}

void release_held(HeldInput& held, platform::Events& events) {
    if (held.left_pressed) events.post_mouse(MouseAction::left_up, held.last_point);
    if (held.right_pressed) events.post_mouse(MouseAction::right_up, held.last_point);
    // Keys come up in the set's order. last_point and has_point are left as they are, so the
    // stored position survives the release.
    for (auto key : held.keys) events.post_key(key, false);
    held.left_button_down = held.left_pressed = held.right_pressed = false;
    held.keys.clear();
}

void post_text(std::string_view text, platform::Events& events, StopToken stop) {
    events.post_text(utf8_to_utf16(text), stop);
}

}  // namespace vantrel::input
