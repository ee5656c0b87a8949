// Screen access: capture permission, pictures of one display, its bounds and
// the pointer position. Implementations are safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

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

// Captures one display for one thread; owns whatever buffers capture needs.
class DisplayCapturer {
public:
    virtual ~DisplayCapturer() = default;
    // The display's current picture, or nothing when it cannot be captured;
    // the view stays valid until the next call or the capturer's destruction.
    virtual std::optional<ImageView> capture() = 0;
    // The display's bounds in global points, or nothing when it is gone.
    virtual std::optional<Rect> bounds() = 0;
    // The pointer's global position, or nothing when it cannot be read.
    virtual std::optional<Point> pointer_location() = 0;
};

class Screen {
public:
    virtual ~Screen() = default;
    // True when this process may capture the screen; never prompts.
    virtual bool capture_allowed() = 0;
    // Asks for capture permission (may prompt the user) and returns the state after asking.
    virtual bool request_capture_access() = 0;
    // A capturer for the display, or nullptr when the screen cannot be opened.
    virtual std::unique_ptr<DisplayCapturer> open_capturer(std::uint32_t display_id) = 0;
    // The display's bounds in global points, or nothing for an unknown display.
    virtual std::optional<Rect> display_bounds(std::uint32_t display_id) = 0;
};

}  // namespace vantrel::platform
