// Input on one virtual monitor as CoreGraphics events posted at the HID tap:
// a point of the monitor becomes global by adding the monitor's bounds origin,
// read at the moment of each event.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/events.hpp"
#include "platform/macos/core_graphics_ops.hpp"

namespace vantrel::platform::macos {

// CGEventType and CGMouseButton of each mouse action.
struct MouseEventCode {
    std::uint32_t type = 0;
    std::uint32_t button = 0;
    bool operator==(const MouseEventCode&) const = default;
};
MouseEventCode mouse_event_code(MouseAction action);

// The wheel values of CGEventCreateScrollWheelEvent2 for the tablet's deltas.
struct ScrollWheels {
    std::int32_t vertical = 0;    // wheel 1
    std::int32_t horizontal = 0;  // wheel 2
    bool operator==(const ScrollWheels&) const = default;
};
ScrollWheels scroll_wheels(std::int32_t dx, std::int32_t dy);

// How far apart, in points, two presses may be and still count as one spot:
// a finger's second tap rarely lands on the first one's pixel.
inline constexpr double click_spot_radius = 6;

class MacEvents : public Events {
public:
    using Clock = std::chrono::steady_clock;
    // Events are dropped once alive turns false (the monitor is gone).
    MacEvents(std::shared_ptr<const CoreGraphicsOps> graphics, DisplayId display,
              std::shared_ptr<const std::atomic<bool>> alive, std::function<Clock::time_point()> now = Clock::now)
        : graphics_(std::move(graphics)), display_(display), alive_(std::move(alive)), now_(std::move(now)) {}

    void post_mouse(MouseAction action, Point local) override;
    void post_scroll(std::int32_t dx, std::int32_t dy) override;
    void post_key(NamedKey key, bool down) override;
    void post_text(std::u16string_view text, StopToken stop = {}) override;

private:
    template <typename Make, typename Prepare = void (*)(CfRef)>
    void post_one(Make make, Prepare prepare = [](CfRef) {});
    void post_text_half(std::u16string_view text, bool down);
    std::int64_t click_count(MouseAction action, CgPoint global);

    std::shared_ptr<const CoreGraphicsOps> graphics_;
    DisplayId display_ = 0;
    std::shared_ptr<const std::atomic<bool>> alive_;
    std::function<Clock::time_point()> now_;

    // The last press, so that the next one and its release carry the click
    // count the system's own events would: 2 for a double click.
    struct Press {
        std::uint32_t button = 0;
        CgPoint at;
        Clock::time_point when;
        std::int64_t count = 0;
    };
    std::mutex click_mutex_;
    std::optional<Press> last_press_;
};

}  // namespace vantrel::platform::macos
