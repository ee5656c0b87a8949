#include "platform/macos/mac_stream_pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace vantrel::platform::macos {
namespace {

constexpr std::size_t bytes_per_pixel = 4;  // blue, green, red, ignored
constexpr std::size_t max_side = std::numeric_limits<std::uint32_t>::max();
// More areas than this between two looks merge into the one that bounds
// them all: a busy screen must not grow the list without end.
constexpr std::size_t max_areas = 64;

// Blue, green, red and a fourth byte per pixel, every row within the bytes
// the buffer holds (the last one may end without its padding).
bool usable(const StreamFrame& frame) {
    if (!frame.bytes || frame.pixel_format != pixel_format_32bgra) return false;
    if (frame.width == 0 || frame.height == 0 || frame.width > max_side || frame.height > max_side) return false;
    const std::size_t row = frame.width * bytes_per_pixel;
    if (frame.bytes_per_row < row) return false;
    std::size_t before_last = 0;
    if (__builtin_mul_overflow(frame.bytes_per_row, frame.height - 1, &before_last)) return false;
    return before_last <= frame.byte_count && row <= frame.byte_count - before_last;
}

// Adds r, in the frame's units, as the pixels it touches within width x
// height; false when it cannot be placed at all.
bool add_area(std::vector<PixelRect>& areas, const CgRect& r, std::uint32_t width, std::uint32_t height) {
    const double x0 = std::floor(std::min(r.origin.x, r.origin.x + r.size.width));
    const double x1 = std::ceil(std::max(r.origin.x, r.origin.x + r.size.width));
    const double y0 = std::floor(std::min(r.origin.y, r.origin.y + r.size.height));
    const double y1 = std::ceil(std::max(r.origin.y, r.origin.y + r.size.height));
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
    const auto left = std::uint32_t(std::clamp(x0, 0.0, double(width)));
    const auto right = std::uint32_t(std::clamp(x1, 0.0, double(width)));
    const auto top = std::uint32_t(std::clamp(y0, 0.0, double(height)));
    const auto bottom = std::uint32_t(std::clamp(y1, 0.0, double(height)));
    if (right > left && bottom > top) areas.push_back({left, top, right - left, bottom - top});
    return true;
}

PixelRect bounds_of(const std::vector<PixelRect>& areas) {
    std::uint32_t left = areas.front().x, top = areas.front().y, right = 0, bottom = 0;
    for (const auto& a : areas) {
        left = std::min(left, a.x);
        top = std::min(top, a.y);
        right = std::max(right, a.x + a.width);
        bottom = std::max(bottom, a.y + a.height);
    }
    return {left, top, right - left, bottom - top};
}

}  // namespace

void StreamPictures::receive(const StreamFrame& frame) {
    // A complete frame carries a new picture, and so may the one that marks
    // the stream's start; idle, blank, suspended and stopped ones say the
    // last picture still stands.
    const bool drawn = frame.status == frame_status_complete || frame.status == frame_status_started;
    const bool known = drawn || frame.status == frame_status_idle || frame.status == frame_status_blank ||
                       frame.status == frame_status_suspended || frame.status == frame_status_stopped;
    if (!drawn || !usable(frame)) {
        // A frame we cannot read may have drawn anything, and the next one's
        // rectangles only say what changed since it: the next picture counts
        // as new all over.
        if (drawn || !known) {
            std::lock_guard lock(mutex_);
            lost_frame_ = true;
        }
        return;
    }

    // The copy runs outside the lock: the capture thread only waits for the
    // exchange of buffers.
    StreamPicture next;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        next = std::move(spare_);
    }
    const auto width = std::uint32_t(frame.width), height = std::uint32_t(frame.height);
    const std::size_t row = std::size_t(width) * bytes_per_pixel;
    next.width = width;
    next.height = height;
    next.bytes.resize(row * height);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(next.bytes.data() + std::size_t(y) * row, frame.bytes + std::size_t(y) * frame.bytes_per_row, row);

    std::lock_guard lock(mutex_);
    if (!open_) return;
    if (lost_frame_ || width != width_ || height != height_ || frame.status == frame_status_started)
        all_damaged_ = true;
    lost_frame_ = false;
    width_ = width;
    height_ = height;
    if (!all_damaged_) add_damage(frame, width, height);
    spare_ = std::move(latest_);
    latest_ = std::move(next);
    ++received_;
}

void StreamPictures::add_damage(const StreamFrame& frame, std::uint32_t width, std::uint32_t height) {
    // The rectangles come in pixels, whatever the display's scale (the
    // SDK's SCStreamFrameInfoDirtyRects), and the stream is as many pixels
    // wide and high as the display: they are the picture's own.
    if (!frame.dirty_rects) {
        all_damaged_ = true;
        return;
    }
    for (const auto& r : *frame.dirty_rects) {
        if (!add_area(damage_, r, width, height)) {
            all_damaged_ = true;
            return;
        }
    }
    if (damage_.size() > max_areas) damage_ = {bounds_of(damage_)};
}

void StreamPictures::stopped(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (!stop_reason_) stop_reason_ = reason;
}

void StreamPictures::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

std::optional<std::string> StreamPictures::stop_reason() const {
    std::lock_guard lock(mutex_);
    return stop_reason_;
}

std::vector<PixelRect> StreamPictures::take_damage() {
    std::lock_guard lock(mutex_);
    if (width_ == 0) return {};
    if (all_damaged_) {
        all_damaged_ = false;
        damage_.clear();
        return {PixelRect{0, 0, width_, height_}};
    }
    return std::exchange(damage_, {});
}

bool StreamPictures::take_picture(StreamPicture& picture) {
    std::lock_guard lock(mutex_);
    if (received_ == taken_) return false;
    std::swap(picture, latest_);
    taken_ = received_;
    return true;
}

}  // namespace vantrel::platform::macos
