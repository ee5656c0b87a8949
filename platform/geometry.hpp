// Points, sizes and rectangles. A point is the platform's input unit; a
// monitor's pixels are points times its scale.
#pragma once

#include <cstdint>

namespace vantrel::platform {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

// A size in whole pixels.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

}  // namespace vantrel::platform
