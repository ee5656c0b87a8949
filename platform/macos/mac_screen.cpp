/*
 * Serves one display's pixels and permission checks. MacDisplayCapturer picks its source lazily on
 * the first capture or damage call: it starts a ScreenCaptureKit stream, whose frames
 * StreamPictures collects on another thread, or falls back to whole-display images when the stream
 * cannot start. A stream that stops later moves the source to ended for good. Each capture call
 * first releases the image bytes from the previous call, so a returned ImageView is valid only
 * until the next capture or destruction. InputAccess prompts for Accessibility at most once per
 * instance.
 */
#include "platform/macos/mac_screen.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

namespace vantrel::platform::macos {

namespace {

constexpr std::size_t bytes_per_pixel = 4;  // blue, green, red, ignored
// Wider or taller images are refused, because ImageView carries the sides as 32-bit values.
constexpr std::size_t max_side = std::numeric_limits<std::uint32_t>::max();
const std::string capture_denied = "screen recording permission denied";

// The longest any call waits for the system to answer, so that a stream
// that cannot start costs a pause, never a hang.
constexpr std::chrono::milliseconds system_wait{5000};
// A display made a moment ago may not be listed yet: it is looked for this
// many times, this far apart.
constexpr int listing_tries = 20;
constexpr std::chrono::milliseconds listing_pause{250};
// The fewest frames the stream may hold; every frame is copied out at once.
constexpr std::int64_t queue_depth = 3;

// Blue, green, red and a fourth byte in memory: 32 bits per pixel read as a
// little-endian word with alpha (or nothing) in its high byte.
bool is_blue_green_red_x(std::size_t bits_per_pixel, std::uint32_t bitmap_info) {
    const std::uint32_t alpha = bitmap_info & bitmap_alpha_info_mask;
    return bits_per_pixel == 32 && (bitmap_info & bitmap_byte_order_mask) == bitmap_byte_order_32_little &&
           (alpha == image_alpha_none_skip_first || alpha == image_alpha_premultiplied_first ||
            alpha == image_alpha_first);
}

}  // namespace

// input_access_ is built from the member graphics_, not the moved-from parameter; this works only
// because graphics_ is declared before input_access_.
MacScreen::MacScreen(std::shared_ptr<const CoreGraphicsOps> graphics)
    : graphics_(std::move(graphics)), input_access_(std::make_unique<InputAccess>(graphics_)) {}

MacScreen::~MacScreen() = default;

std::expected<void, std::string> MacScreen::check_input_access() { return input_access_->check(); }

std::expected<void, std::string> MacScreen::check_capture_access() {
    if (graphics_->preflight_screen_capture_access()) return {};
    return std::unexpected(capture_denied);
}

std::expected<void, std::string> MacScreen::request_capture_access() {
    if (graphics_->request_screen_capture_access()) return {};
    return std::unexpected(capture_denied);
}

MacDisplayCapturer::MacDisplayCapturer(std::shared_ptr<const CoreGraphicsOps> graphics,
                                       std::shared_ptr<const ScreenCaptureOps> screen_capture, DisplayId display,
                                       PixelSize size, std::shared_ptr<const std::atomic<bool>> alive)
    : graphics_(std::move(graphics)),
      screen_capture_(std::move(screen_capture)),
      display_(display),
      size_(size),
      alive_(std::move(alive)) {}

// Stopping closes the pictures first, so frames still arriving are ignored; only then is the last
// display image's data released.
MacDisplayCapturer::~MacDisplayCapturer() {
    stop_stream();
    drop_pixels();
}

void MacDisplayCapturer::set_frame_rate(std::uint32_t frames_per_second) {
    // The rate becomes the int32 timescale of the frame duration 1/rate, so it is clamped to
    // 1..INT32_MAX. For example, 0 becomes 1 frame a second. It is read only when the stream
    // starts.
    frame_rate_ = std::clamp<std::uint32_t>(frames_per_second, 1, std::numeric_limits<std::int32_t>::max());
}

bool MacDisplayCapturer::ended() {
    notice_stop();
    return source_ == Source::ended;
}

void MacDisplayCapturer::notice_stop() {
    // Only a running stream can stop; the reason is set by the stream's stop handler and is looked
    // at here, on the caller's thread.
    if (source_ != Source::stream) return;
    auto reason = pictures_->stop_reason();
    if (!reason) return;
    stop_stream();
    source_ = Source::ended;
    std::fprintf(stderr, "capture: ended (ScreenCaptureKit stopped: %s)\n", reason->c_str());
}

void MacDisplayCapturer::choose_source() {
    notice_stop();
    // The source is decided once: display_image and ended are never left.
    if (source_ != Source::undecided) return;
    auto stream = start_stream();
    if (!stream) {
        use_display_image("ScreenCaptureKit could not start: " + stream.error());
        return;
    }
    stream_ = *stream;
    source_ = Source::stream;
    std::fprintf(stderr, "capture: ScreenCaptureKit\n");
}

void MacDisplayCapturer::use_display_image(const std::string& why) {
    source_ = Source::display_image;
    std::fprintf(stderr, "capture: CGDisplayCreateImage (%s)\n", why.c_str());
}

std::expected<ObjcId, std::string> MacDisplayCapturer::find_display() {
    const ScreenCaptureOps& sc = *screen_capture_;
    // Tries run 1 to 20 with 250 ms pauses between them, so a missing display costs about 4.75 s
    // of pauses plus the listing waits. A listing error returns at once, without another try.
    for (int tries = 1;; ++tries) {
        auto displays = sc.shareable_displays(system_wait);
        if (!displays) return std::unexpected(std::move(displays.error()));
        ObjcId found = nullptr;
        // Only the first matching entry is kept; every other listed display is released so that no
        // reference is left behind.
        for (const auto& listed : *displays) {
            if (listed.id == display_ && listed.display && !found)
                found = listed.display;
            else if (listed.display)
                sc.release(listed.display);
        }
        if (found) return found;
        if (tries == listing_tries)
            return std::unexpected("display " + std::to_string(display_) + " is not among the shareable displays");
        sc.sleep(listing_pause);
    }
}

std::expected<ObjcId, std::string> MacDisplayCapturer::start_stream() {
    // Without ScreenCaptureKit, this error makes choose_source fall back to the display image.
    if (!screen_capture_) return std::unexpected(std::string("not available on this system"));
    auto display = find_display();
    if (!display) return display;
    const StreamRequest request{*display,
                                size_.width,
                                size_.height,
                                pixel_format_32bgra,
                                MediaTime{1, std::int32_t(frame_rate_)},
                                queue_depth,
                                false,
                                true};
    // The stream's handlers hold the pictures themselves: a frame that is
    // already on its way when the capturer goes still lands somewhere.
    auto stream = screen_capture_->start_stream(
        request, [pictures = pictures_](const StreamFrame& frame) { pictures->receive(frame); },
        [pictures = pictures_](const std::string& reason) { pictures->stopped(reason); }, system_wait);
    // The display is released whether or not the stream started.
    screen_capture_->release(*display);
    return stream;
}

void MacDisplayCapturer::stop_stream() {
    if (!stream_) return;
    // Closing before stopping makes receive drop any frame delivered while the stop is under way.
    pictures_->close();
    screen_capture_->stop_stream(stream_, system_wait);
    stream_ = nullptr;
}

std::optional<std::vector<PixelRect>> MacDisplayCapturer::damage() {
    if (!alive_->load()) return std::nullopt;
    choose_source();
    // The display image path reports no damage (nullopt), so callers treat each of its pictures as
    // wholly new.
    if (source_ != Source::stream) return std::nullopt;
    return pictures_->take_damage();
}

std::optional<ImageView> MacDisplayCapturer::capture() {
    // The previous display image's CFData backs the last returned view; it is released here,
    // before anything else.
    drop_pixels();
    if (!alive_->load()) return std::nullopt;
    choose_source();
    if (source_ == Source::display_image) return capture_display_image();
    if (source_ != Source::stream) return std::nullopt;
    // When no new frame arrived, picture_ keeps the last one and the same picture is returned
    // again.
    pictures_->take_picture(picture_);
    // Width stays 0 only until the stream delivers its first usable frame.
    if (picture_.width == 0) return std::nullopt;  // no frame yet
    // Rows in picture_ are packed by receive, so the stride is exactly width times 4.
    return ImageView{picture_.width, picture_.height, std::size_t(picture_.width) * bytes_per_pixel,
                     std::span<const std::uint8_t>(picture_.bytes)};
}

void MacDisplayCapturer::drop_pixels() {
    if (pixels_) graphics_->release(pixels_);
    pixels_ = nullptr;
}

std::optional<ImageView> MacDisplayCapturer::capture_display_image() {
    const CoreGraphicsOps& cg = *graphics_;
    CfRef image = cg.display_create_image(display_);
    if (!image) return std::nullopt;
    if (!is_blue_green_red_x(cg.image_bits_per_pixel(image), cg.image_bitmap_info(image))) {
        cg.image_release(image);
        return std::nullopt;
    }
    const std::size_t width = cg.image_width(image);
    const std::size_t height = cg.image_height(image);
    const std::size_t stride = cg.image_bytes_per_row(image);
    CfRef provider = cg.image_data_provider(image);
    CfRef data = provider ? cg.data_provider_copy_data(provider) : nullptr;
    cg.image_release(image);
    if (!data) return std::nullopt;
    // pixels_ owns the data from here; the image itself is already released, and the bytes stay
    // valid through the CFData.
    pixels_ = data;

    // The picture is used only when the copied bytes hold every row the image
    // promises: a short copy or a stride narrower than a row is a failed capture.
    const std::uint8_t* bytes = cg.data_bytes(data);
    const std::ptrdiff_t length = cg.data_length(data);
    // Division avoids overflow in stride times height. For example, with width 1920, height 1080
    // and stride 7680, a length of 8294399 gives 8294399/1080 = 7679 < 7680, so the image is
    // rejected.
    if (!bytes || length < 0 || width == 0 || height == 0 || width > max_side || height > max_side ||
        width > stride / bytes_per_pixel || stride > std::size_t(length) / height) {
        drop_pixels();
        return std::nullopt;
    }
    return ImageView{std::uint32_t(width), std::uint32_t(height), stride,
                     std::span<const std::uint8_t>(bytes, std::size_t(length))};
}

std::optional<Point> MacDisplayCapturer::pointer() {
    if (!alive_->load()) return std::nullopt;
    const CoreGraphicsOps& cg = *graphics_;
    // A fresh event from the combined session source yields the current pointer location in global
    // coordinates.
    CfRef source = cg.event_source_create(event_source_combined_session);
    if (!source) return std::nullopt;
    CfRef event = cg.event_create(source);
    cg.release(source);
    if (!event) return std::nullopt;
    const CgPoint location = cg.event_location(event);
    cg.release(event);
    const CgRect bounds = cg.display_bounds(display_);
    // The result is relative to this display's origin, so it can be negative or outside the
    // display when the pointer is elsewhere.
    return Point{location.x - bounds.origin.x, location.y - bounds.origin.y};
}

std::expected<void, std::string> InputAccess::check() {
    // exchange returns the earlier value, so only the first call, even among threads, asks the
    // system to prompt.
    const bool prompt = !asked_.exchange(true);
    if (graphics_->accessibility_trusted(prompt)) return {};
    return std::unexpected(std::string(input_access_denied));
}

}  // namespace vantrel::platform::macos
