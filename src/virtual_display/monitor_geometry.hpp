// The one place where a monitor's picture pixels and its input points meet:
// the tablet speaks in picture pixels, the platform's pointer and input in
// points, and a scaled monitor has several pixels per point.
#pragma once

#include <cstdint>

#include "platform/geometry.hpp"

namespace vantrel {

struct MonitorGeometry {
    platform::PixelSize size;  // of its pictures
    double scale = 1;          // pixels per point

    // A point the tablet sends outside the picture (a drag past its edge, or
    // a hostile message) is kept on the monitor's edge: input must never act
    // on the user's other screens, which the tablet cannot see.
    platform::Point to_points(platform::Point pixels) const {
        const double s = scale > 0 ? scale : 1;
        return {inside(pixels.x, size.width) / s, inside(pixels.y, size.height) / s};
    }
    platform::Point to_pixels(platform::Point points) const {
        const double s = scale > 0 ? scale : 1;
        return {points.x * s, points.y * s};
    }

private:
    // Within [0, last pixel]; NaN goes to 0. A size of 0 (not known) keeps 0.
    static double inside(double v, std::uint32_t extent) {
        const double last = extent > 0 ? double(extent - 1) : 0;
        if (!(v >= 0)) return 0;
        return v > last ? last : v;
    }
};

}  // namespace vantrel
