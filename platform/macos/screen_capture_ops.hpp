// The ScreenCaptureKit calls behind capture (macOS 12.3 and later): the
// displays this process may capture, and a stream of one display's pictures
// handed to a callback. Every wait on the system is bounded by the timeout
// given; objects follow the create rule.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/macos/mac_types.hpp"

namespace vantrel::platform::macos {

// One display that SCShareableContent lists: its id and its SCDisplay,
// retained for the caller, who releases it.
struct ShareableDisplay {
    DisplayId id = 0;
    ObjcId display = nullptr;
};

// CMTime of value / timescale seconds.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    bool operator==(const MediaTime&) const = default;
};

// The stream to make: SCContentFilter initWithDisplay:excludingWindows: with
// no window, and the SCStreamConfiguration values below.
struct StreamRequest {
    ObjcId display = nullptr;  // SCDisplay
    std::uint32_t width = 0;   // of the pictures, in pixels
    std::uint32_t height = 0;
    std::uint32_t pixel_format = 0;  // OSType
    MediaTime minimum_frame_interval;
    std::int64_t queue_depth = 0;
    bool shows_cursor = false;
    // colorSpaceName kCGColorSpaceSRGB: the pixels in sRGB, not in the
    // display's own colour space.
    bool srgb = false;
};

// One sample buffer of the stream, as read on the stream's queue. The bytes
// are locked read-only for the length of the callback only.
struct StreamFrame {
    // SCStreamFrameInfoStatus; frame_status_missing without one.
    std::int64_t status = -1;
    // SCStreamFrameInfoDirtyRects as the system gives them, in pixels;
    // nothing when the frame has none or one of them cannot be read.
    std::optional<std::span<const CgRect>> dirty_rects;
    // SCStreamFrameInfoScaleFactor and SCStreamFrameInfoContentScale, 1
    // without one: what the display's and the stream's scaling are. The
    // rectangles above are already in pixels, so neither applies to them.
    double scale_factor = 1;
    double content_scale = 1;
    // The CVPixelBuffer: bytes is null when the frame has none or it could
    // not be locked; byte_count is CVPixelBufferGetDataSize.
    std::uint32_t pixel_format = 0;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t bytes_per_row = 0;
    std::size_t byte_count = 0;
    const std::uint8_t* bytes = nullptr;
};

using StreamFrameHandler = std::function<void(const StreamFrame& frame)>;
using StreamStopHandler = std::function<void(const std::string& reason)>;

struct ScreenCaptureOps {
    // getShareableContentWithCompletionHandler:, waited for at most timeout:
    // every display it lists, or why there are none.
    std::function<std::expected<std::vector<ShareableDisplay>, std::string>(std::chrono::milliseconds timeout)>
        shareable_displays;
    // An SCStream for the request with a screen output on a serial queue of
    // its own (addStreamOutput:type:sampleHandlerQueue:error:), started with
    // startCaptureWithCompletionHandler: waited for at most timeout. Frames
    // reach on_frame one at a time; on_stop hears once why the system stopped
    // the stream (stream:didStopWithError:). The stream, or why it could not
    // start, in which case nothing of it is left.
    std::function<std::expected<ObjcId, std::string>(const StreamRequest& request, StreamFrameHandler on_frame,
                                                     StreamStopHandler on_stop, std::chrono::milliseconds timeout)>
        start_stream;
    // stopCaptureWithCompletionHandler:, waited for at most timeout; when it
    // returns no handler of the stream runs any more and the stream is gone.
    std::function<void(ObjcId stream, std::chrono::milliseconds timeout)> stop_stream;
    // Releases an SCDisplay handed out by shareable_displays.
    std::function<void(ObjcId object)> release;
    // Waits on the calling thread: a display that has just been made takes a
    // moment to be listed.
    std::function<void(std::chrono::milliseconds duration)> sleep;
};

// The system's numbers for the values above.
inline constexpr std::int64_t frame_status_missing = -1;
inline constexpr std::int64_t frame_status_complete = 0;  // SCFrameStatusComplete
inline constexpr std::int64_t frame_status_idle = 1;
inline constexpr std::int64_t frame_status_blank = 2;
inline constexpr std::int64_t frame_status_suspended = 3;
inline constexpr std::int64_t frame_status_started = 4;
inline constexpr std::int64_t frame_status_stopped = 5;
inline constexpr std::uint32_t pixel_format_32bgra = four_char_code("BGRA");  // kCVPixelFormatType_32BGRA

}  // namespace vantrel::platform::macos
