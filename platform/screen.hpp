// Screen access: whether this process may capture the screen, and the
// capture of one monitor's pictures with its pointer. Implementations are
// safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geometry.hpp"

namespace vantrel::platform {

// One captured picture: 32 bits per pixel, bytes blue, green, red, ignored;
// rows are bytes_per_row apart and may carry padding.
struct ImageView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bytes_per_row = 0;
    std::span<const std::uint8_t> bytes;  // at least bytes_per_row * height bytes
};

// An area of a monitor's picture, in its pixels.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The pointer's shape: rows of straight (not premultiplied) red, green, blue,
// alpha bytes without padding, and the pixel of the shape that points.
struct PointerShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t hot_x = 0;
    std::uint32_t hot_y = 0;
    std::uint64_t serial = 0;  // differs whenever the shape does
    std::vector<std::uint8_t> rgba;
};

// Captures one monitor for one thread; owns whatever buffers capture needs.
class DisplayCapturer {
public:
    virtual ~DisplayCapturer() = default;
    // The monitor's current picture, or nothing when it cannot be captured;
    // the view stays valid until the next call or the capturer's destruction.
    virtual std::optional<ImageView> capture() = 0;
    // The pointer relative to the monitor's top-left corner, in points (it may
    // lie outside the monitor), or nothing when it cannot be read or the
    // monitor is gone.
    virtual std::optional<Point> pointer() = 0;
    // The areas of the picture drawn on since the previous call (the first
    // call covers everything drawn since the capturer opened), clipped to the
    // monitor; an empty list when nothing was. Nothing when this capturer
    // cannot tell: the caller then compares the pictures themselves.
    virtual std::optional<std::vector<PixelRect>> damage() { return std::nullopt; }
    // The pointer's current shape, or null when it is not known (viewers then
    // draw a fixed arrow). A new serial means a new shape.
    virtual std::shared_ptr<const PointerShape> pointer_shape() { return nullptr; }
    // The most pictures a second the caller will ask for, said once before
    // the first capture: a capturer whose source makes pictures on its own
    // asks it for no more than that.
    virtual void set_frame_rate(std::uint32_t /*frames_per_second*/) {}
    // True once the desktop itself ended the monitor (its screen locked, the
    // user stopped the sharing, its compositor dropped the picture stream):
    // nothing will ever be captured again, though a new monitor may be made
    // later. A monitor removed by its own handle's destruction need not say so.
    virtual bool ended() { return false; }
};

class Screen {
public:
    virtual ~Screen() = default;
    // Whether this process may capture the screen, or why not; never prompts.
    virtual std::expected<void, std::string> check_capture_access() = 0;
    // Asks for capture permission (may prompt the user); the state after asking.
    virtual std::expected<void, std::string> request_capture_access() = 0;
    // Whether input posted for a tablet will reach the desktop, or why not.
    // Where the system guards input behind a permission of its own, the first
    // check may prompt the user once; elsewhere input needs nothing more.
    virtual std::expected<void, std::string> check_input_access() { return {}; }
};

}  // namespace vantrel::platform
