#include "platform/macos/mac_screen.hpp"

#include <limits>

namespace vantrel::platform::macos {

namespace {

constexpr std::size_t bytes_per_pixel = 4;  // blue, green, red, ignored
constexpr std::size_t max_side = std::numeric_limits<std::uint32_t>::max();
const std::string capture_denied = "screen recording permission denied";

// Blue, green, red and a fourth byte in memory: 32 bits per pixel read as a
// little-endian word with alpha (or nothing) in its high byte.
bool is_blue_green_red_x(std::size_t bits_per_pixel, std::uint32_t bitmap_info) {
    const std::uint32_t alpha = bitmap_info & bitmap_alpha_info_mask;
    return bits_per_pixel == 32 && (bitmap_info & bitmap_byte_order_mask) == bitmap_byte_order_32_little &&
           (alpha == image_alpha_none_skip_first || alpha == image_alpha_premultiplied_first ||
            alpha == image_alpha_first);
}

}  // namespace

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

void MacDisplayCapturer::drop_pixels() {
    if (pixels_) graphics_->release(pixels_);
    pixels_ = nullptr;
}

std::optional<ImageView> MacDisplayCapturer::capture() {
    drop_pixels();
    if (!alive_->load()) return std::nullopt;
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
    pixels_ = data;

    // The picture is used only when the copied bytes hold every row the image
    // promises: a short copy or a stride narrower than a row is a failed capture.
    const std::uint8_t* bytes = cg.data_bytes(data);
    const std::ptrdiff_t length = cg.data_length(data);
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
    CfRef source = cg.event_source_create(event_source_combined_session);
    if (!source) return std::nullopt;
    CfRef event = cg.event_create(source);
    cg.release(source);
    if (!event) return std::nullopt;
    const CgPoint location = cg.event_location(event);
    cg.release(event);
    const CgRect bounds = cg.display_bounds(display_);
    return Point{location.x - bounds.origin.x, location.y - bounds.origin.y};
}

std::expected<void, std::string> InputAccess::check() {
    const bool prompt = !asked_.exchange(true);
    if (graphics_->accessibility_trusted(prompt)) return {};
    return std::unexpected(std::string(input_access_denied));
}

}  // namespace vantrel::platform::macos
