// Points and rectangles in global desktop coordinates: points, origin at the
// top-left of the main display, y growing downwards.
#pragma once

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

}  // namespace vantrel::platform
