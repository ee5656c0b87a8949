#include "input/apply_input.hpp"

#include <cmath>
#include <limits>
#include <type_traits>

#include "input/keys.hpp"
#include "input/utf.hpp"

namespace vantrel::input {

std::atomic<bool> left_button_down{false};

namespace {

using platform::MouseAction;

constexpr std::uint8_t left_button = 0;
constexpr std::uint8_t right_button = 2;

// Nearest integer, halves away from zero, clamped to the 32-bit range (NaN gives 0).
std::int32_t scroll_pixels(double delta) {
    if (std::isnan(delta)) return 0;
    const double r = std::round(delta);
    if (r >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (r <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

void post_at(platform::Events& events, MouseAction action, const platform::Rect& bounds, double x, double y) {
    events.post_mouse(action, platform::Point{bounds.x + x, bounds.y + y});
}

}  // namespace

void apply_input(const ClientMsg& msg, std::uint32_t display_id, platform::Screen& screen,
                 platform::Events& events) {
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Move> || std::is_same_v<M, Down> || std::is_same_v<M, Up>) {
                // A release always ends the drag, even one that cannot be posted:
                // otherwise every later move would be taken for a drag.
                if constexpr (std::is_same_v<M, Up>) {
                    if (m.button == left_button) left_button_down.store(false, std::memory_order_relaxed);
                }
                // Without the display's place on the desktop the point means nothing.
                auto bounds = screen.display_bounds(display_id);
                if (!bounds) return;
                if constexpr (std::is_same_v<M, Move>) {
                    const bool dragging = left_button_down.load(std::memory_order_relaxed);
                    post_at(events, dragging ? MouseAction::drag : MouseAction::move, *bounds, m.x, m.y);
                } else if constexpr (std::is_same_v<M, Down>) {
                    if (m.button == left_button) left_button_down.store(true, std::memory_order_relaxed);
                    post_at(events, m.button == right_button ? MouseAction::right_down : MouseAction::left_down,
                            *bounds, m.x, m.y);
                } else {
                    post_at(events, m.button == right_button ? MouseAction::right_up : MouseAction::left_up,
                            *bounds, m.x, m.y);
                }
            } else if constexpr (std::is_same_v<M, Scroll>) {
                events.post_scroll(scroll_pixels(m.dx), scroll_pixels(m.dy));
            } else if constexpr (std::is_same_v<M, Key>) {
                if (auto key = special_key(m.key))
                    events.post_key(*key, m.down);
                else if (m.down && is_single_scalar(m.key))
                    post_text(m.key, events);
            } else if constexpr (std::is_same_v<M, Text>) {
                post_text(m.s, events);
            }
            // Hello is the stream handler's business: nothing to inject.
        },
        msg);
}

void post_text(std::string_view text, platform::Events& events) {
    events.post_text(utf8_to_utf16(text));
}

}  // namespace vantrel::input
