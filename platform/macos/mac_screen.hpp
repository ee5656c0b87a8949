// Screen access and capture on macOS through CoreGraphics, and the
// Accessibility check that posting input needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/macos/core_graphics_ops.hpp"
#include "platform/screen.hpp"

namespace vantrel::platform::macos {

class InputAccess;

class MacScreen : public Screen {
public:
    explicit MacScreen(std::shared_ptr<const CoreGraphicsOps> graphics);
    ~MacScreen() override;
    std::expected<void, std::string> check_capture_access() override;
    std::expected<void, std::string> request_capture_access() override;
    // Posting events at the HID level needs the Accessibility permission.
    std::expected<void, std::string> check_input_access() override;

private:
    std::shared_ptr<const CoreGraphicsOps> graphics_;
    std::unique_ptr<InputAccess> input_access_;
};

// Captures one display with CGDisplayCreateImage; the pixels are kept (as the
// system's copy of them) until the next capture.
class MacDisplayCapturer : public DisplayCapturer {
public:
    MacDisplayCapturer(std::shared_ptr<const CoreGraphicsOps> graphics, DisplayId display,
                       std::shared_ptr<const std::atomic<bool>> alive)
        : graphics_(std::move(graphics)), display_(display), alive_(std::move(alive)) {}
    ~MacDisplayCapturer() override { drop_pixels(); }
    MacDisplayCapturer(const MacDisplayCapturer&) = delete;
    MacDisplayCapturer& operator=(const MacDisplayCapturer&) = delete;

    std::optional<ImageView> capture() override;
    std::optional<Point> pointer() override;

private:
    void drop_pixels();

    std::shared_ptr<const CoreGraphicsOps> graphics_;
    DisplayId display_ = 0;
    std::shared_ptr<const std::atomic<bool>> alive_;
    CfRef pixels_ = nullptr;  // CFData of the last capture
};

// Whether this process may post input events (the Accessibility permission).
// The first check asks the system to prompt the user; later checks only look,
// so a refusal is not asked again on every connect.
class InputAccess {
public:
    explicit InputAccess(std::shared_ptr<const CoreGraphicsOps> graphics) : graphics_(std::move(graphics)) {}
    std::expected<void, std::string> check();

private:
    std::shared_ptr<const CoreGraphicsOps> graphics_;
    std::atomic<bool> asked_{false};
};

inline constexpr const char* input_access_denied =
    "input permission denied: allow Vantrel in System Settings > Privacy & Security > Accessibility, "
    "then connect again";

}  // namespace vantrel::platform::macos
