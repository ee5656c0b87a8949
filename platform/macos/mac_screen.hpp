// Screen access and capture on macOS (ScreenCaptureKit, CoreGraphics), and
// the Accessibility check that posting input needs.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/macos/core_graphics_ops.hpp"
#include "platform/macos/mac_stream_pictures.hpp"
#include "platform/macos/screen_capture_ops.hpp"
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

// Captures one display: through a ScreenCaptureKit stream, which says what
// was drawn, or, when that cannot start, with CGDisplayCreateImage, which
// copies the whole display on every call. The stream starts on the first
// capture or damage call, on the caller's thread, and stops with the
// capturer. Once started, a stream the user or the system stops is the end
// of the monitor, as when any other desktop ends one: the whole-screen copy
// would show what the user has just stopped sharing. Standard error gets
// one line saying which of the two runs, and one when the monitor ended.
class MacDisplayCapturer : public DisplayCapturer {
public:
    MacDisplayCapturer(std::shared_ptr<const CoreGraphicsOps> graphics,
                       std::shared_ptr<const ScreenCaptureOps> screen_capture, DisplayId display, PixelSize size,
                       std::shared_ptr<const std::atomic<bool>> alive);
    ~MacDisplayCapturer() override;
    MacDisplayCapturer(const MacDisplayCapturer&) = delete;
    MacDisplayCapturer& operator=(const MacDisplayCapturer&) = delete;

    std::optional<ImageView> capture() override;
    std::optional<Point> pointer() override;
    std::optional<std::vector<PixelRect>> damage() override;
    void set_frame_rate(std::uint32_t frames_per_second) override;
    // The stream was stopped by the user or the system after it started.
    bool ended() override;

private:
    enum class Source { undecided, stream, display_image, ended };

    // Starts the stream the first time; when it cannot start, the display
    // image is used from then on.
    void choose_source();
    // Ends the capture once the system has said the stream stopped.
    void notice_stop();
    std::expected<ObjcId, std::string> start_stream();
    std::expected<ObjcId, std::string> find_display();
    void use_display_image(const std::string& why);
    void stop_stream();
    std::optional<ImageView> capture_display_image();
    void drop_pixels();

    std::shared_ptr<const CoreGraphicsOps> graphics_;
    std::shared_ptr<const ScreenCaptureOps> screen_capture_;
    DisplayId display_ = 0;
    PixelSize size_;
    std::shared_ptr<const std::atomic<bool>> alive_;
    std::uint32_t frame_rate_ = 60;
    Source source_ = Source::undecided;
    ObjcId stream_ = nullptr;
    std::shared_ptr<StreamPictures> pictures_ = std::make_shared<StreamPictures>();
    StreamPicture picture_;    // the stream's picture handed out last
    CfRef pixels_ = nullptr;  // CFData of the last display image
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
