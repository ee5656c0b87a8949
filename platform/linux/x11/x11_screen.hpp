// The screen contract on X11: whether this display can serve (Xorg with the
// extensions we need), capture of an RandR output's rectangle of the root
// window (MIT-SHM, plain GetImage as fallback), bounds from its CRTC, pointer
// from XQueryPointer. Each capturer has its own connection.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/screen.hpp"
#include "x_connection.hpp"

namespace vantrel::platform::x11 {

// Why capture and input cannot work on this display, or nothing when they can.
std::optional<std::string> capture_unavailable_reason(XConnection& connection);

class X11Screen final : public Screen {
public:
    explicit X11Screen(std::string display_name) : display_name_(std::move(display_name)) {}

    std::expected<void, std::string> check_capture_access() override;
    // X has no capture permission to ask for: the answer is the check's.
    std::expected<void, std::string> request_capture_access() override { return check_capture_access(); }

    // A capturer of an output's area (the display id is the output's XID).
    std::unique_ptr<DisplayCapturer> open_capturer(std::uint32_t display_id);
    // The output's rectangle of the root window, or nothing when it shows nothing.
    std::optional<Rect> display_bounds(std::uint32_t display_id);

    // Why this display cannot serve, or nothing.
    std::optional<std::string> unavailable_reason();

private:
    std::expected<Display*, std::string> connection();

    std::mutex mutex_;
    std::string display_name_;
    std::optional<XConnection> connection_;
};

// Which capture path a capturer uses; for tests and benchmarks.
enum class CaptureMethod { shared_memory, get_image };

// A capturer forced to one method (get_image is what remote displays use).
std::unique_ptr<DisplayCapturer> open_x11_capturer(const std::string& display_name, std::uint32_t display_id,
                                                   CaptureMethod method);

}  // namespace vantrel::platform::x11
