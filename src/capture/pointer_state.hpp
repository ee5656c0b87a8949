// Where the pointer is relative to one display, as the stream reports it:
// display points truncated towards zero, and whether it lies on the display.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/geometry.hpp"

namespace vantrel::capture {

struct PointerState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool visible = false;
    bool operator==(const PointerState&) const = default;
};

// Truncates towards zero, saturating at the limits of int32; NaN gives 0.
inline std::int32_t truncate_saturating(double v) {
    using limits = std::numeric_limits<std::int32_t>;
    if (std::isnan(v)) return 0;
    const double t = std::trunc(v);
    if (t <= double(limits::min())) return limits::min();
    if (t >= double(limits::max())) return limits::max();
    return static_cast<std::int32_t>(t);
}

// The pointer relative to the display; without a location or bounds it is
// reported at the origin, not visible.
inline PointerState pointer_state(std::optional<platform::Point> location, std::optional<platform::Rect> bounds) {
    if (!location || !bounds) return {};
    const double dx = location->x - bounds->x;
    const double dy = location->y - bounds->y;
    // Decided on the exact values: -0.5 truncates to 0 but is off the display.
    const bool visible = dx >= 0 && dy >= 0 && dx < bounds->width && dy < bounds->height;
    return {truncate_saturating(dx), truncate_saturating(dy), visible};
}

}  // namespace vantrel::capture
