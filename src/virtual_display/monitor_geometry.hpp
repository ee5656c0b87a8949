// The one place where a monitor's picture pixels and its input points meet:
// the tablet speaks in picture pixels, the platform's pointer and input in
// points, and a scaled monitor has several pixels per point.
#pragma once

#include "platform/geometry.hpp"

namespace vantrel {

struct MonitorGeometry {
    platform::PixelSize size;  // of its pictures
    double scale = 1;          // pixels per point

    platform::Point to_points(platform::Point pixels) const {
        const double s = scale > 0 ? scale : 1;
        return {pixels.x / s, pixels.y / s};
    }
    platform::Point to_pixels(platform::Point points) const {
        const double s = scale > 0 ? scale : 1;
        return {points.x * s, points.y * s};
    }
};

}  // namespace vantrel
