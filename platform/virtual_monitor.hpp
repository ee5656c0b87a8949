// Virtual monitors: an extra monitor of the desktop that windows can be moved
// onto, that exists exactly as long as its handle, and whose pictures and
// input belong to it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "events.hpp"
#include "geometry.hpp"
#include "screen.hpp"

namespace vantrel::platform {

class VirtualMonitor {
public:
    // Destroying the handle removes the monitor from the desktop. Capturers
    // and input handed out before keep working harmlessly: they capture
    // nothing and drop their events.
    virtual ~VirtualMonitor() = default;
    // The system's id of this monitor (reported to the window).
    virtual std::uint32_t display_id() const = 0;
    // The size of its pictures in pixels.
    virtual PixelSize size() const = 0;
    // Pixels per point: 1 unless the platform scales the monitor.
    virtual double scale() const = 0;
    // How many times larger than one pixel a point of the desktop's drawing
    // is: 2 when its windows and text are drawn twice as large. Usually the
    // scale, but a desktop may draw large and still take input in pixels.
    virtual double drawn_scale() const { return scale(); }
    // A capturer for one thread, or nullptr when the monitor cannot be captured.
    virtual std::unique_ptr<DisplayCapturer> open_capturer() = 0;
    // Input on this monitor, in points relative to its top-left corner.
    virtual std::shared_ptr<Events> input() = 0;
};

class VirtualMonitors {
public:
    virtual ~VirtualMonitors() = default;
    // Creates a monitor of width x height pixels (60 Hz) right of the existing
    // ones; on failure returns the reason and leaves nothing behind.
    virtual std::expected<std::unique_ptr<VirtualMonitor>, std::string> create(std::uint32_t width,
                                                                                std::uint32_t height) = 0;
    // The same monitor of width x height pixels, drawn by the desktop at
    // `scale` pixels per point: as sharp as a monitor of that many pixels,
    // its windows and text as large as on one of width/scale x height/scale.
    // A desktop that cannot draws it at its usual size: the monitor's
    // drawn_scale() says what it got.
    virtual std::expected<std::unique_ptr<VirtualMonitor>, std::string> create_scaled(std::uint32_t width,
                                                                                       std::uint32_t height,
                                                                                       std::uint32_t /*scale*/) {
        return create(width, height);
    }
};

}  // namespace vantrel::platform
