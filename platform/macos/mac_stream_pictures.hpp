// What a ScreenCaptureKit stream leaves for the capturer: the newest picture
// and the areas drawn on since the capturer last asked, filled on the
// stream's queue and taken on the capture thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/macos/screen_capture_ops.hpp"
#include "platform/screen.hpp"

namespace vantrel::platform::macos {

// A picture of the stream: rows of width * 4 bytes without padding, each
// pixel blue, green, red and an ignored byte.
struct StreamPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

class StreamPictures {
public:
    // One frame of the stream (on the stream's queue). A frame that says
    // nothing was drawn changes nothing; one whose pixels cannot be used is
    // dropped, and the next picture then counts as drawn all over.
    void receive(const StreamFrame& frame);
    // The system stopped the stream, for that reason.
    void stopped(const std::string& reason);
    // Every frame from now on is ignored: the stream is about to be stopped.
    void close();

    // Why the system stopped the stream, once it has.
    std::optional<std::string> stop_reason() const;
    // The areas drawn on since the last call, clipped to the newest picture;
    // empty while nothing was, or while there is no picture yet.
    std::vector<PixelRect> take_damage();
    // Hands over the newest picture when one came since the last call
    // (picture's old buffer is kept for a later frame); false when none did.
    bool take_picture(StreamPicture& picture);

private:
    void add_damage(const StreamFrame& frame, std::uint32_t width, std::uint32_t height);

    mutable std::mutex mutex_;
    bool open_ = true;
    std::optional<std::string> stop_reason_;
    StreamPicture latest_;  // empty once taken
    StreamPicture spare_;   // a buffer for the next frame
    std::uint32_t width_ = 0, height_ = 0;  // of the newest picture
    std::uint64_t received_ = 0, taken_ = 0;  // pictures
    std::vector<PixelRect> damage_;
    bool all_damaged_ = true;  // the first picture is drawn all over
    bool lost_frame_ = false;  // a frame was dropped: the next picture is new all over
};

}  // namespace vantrel::platform::macos
