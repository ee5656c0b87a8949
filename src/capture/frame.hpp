// One published frame of the capture loop and the channel that carries it to
// every stream handler.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/broadcast.hpp"
#include "platform/screen.hpp"

namespace vantrel {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

// The formats a picture travels in; every viewer decodes JPEG.
enum class Codec : std::uint8_t { jpeg, png };

// One changed area of a picture and its own file.
struct Region {
    platform::PixelRect rect;
    SharedBytes payload;
    Codec codec = Codec::jpeg;
};
using SharedRegions = std::shared_ptr<const std::vector<Region>>;

// Content that moved: the viewer copies source to (x, y) on its own canvas
// before it draws the update's areas.
struct AreaCopy {
    platform::PixelRect source;
    std::uint32_t x = 0, y = 0;
    bool operator==(const AreaCopy&) const = default;
};
using SharedMoves = std::shared_ptr<const std::vector<AreaCopy>>;

struct Frame {
    SharedBytes jpeg;  // the complete JPEG file; null when the picture did not change or could not be encoded
    std::int32_t x = 0;  // pointer, relative to the display's top-left, truncated towards zero
    std::int32_t y = 0;
    std::uint32_t w = 0;  // captured image size in pixels
    std::uint32_t h = 0;
    bool visible = false;  // the pointer lies on this display
    // The changed areas since the previous picture, for viewers that compose;
    // null when the loop made none (then jpeg, if any, is the only picture).
    SharedRegions regions{};
    std::shared_ptr<const platform::PointerShape> pointer_shape{};  // null when unknown
    // Copies that come before the areas; only with regions, null when none.
    SharedMoves moves{};
    // The desktop ended the monitor (screen locked, sharing stopped): the
    // channel's last frame, carrying nothing else.
    bool ended = false;
};

// What the viewers of one display need from its capture loop; every viewer
// counts itself in and out, so that nothing is encoded for nobody.
struct StreamDemand {
    std::atomic<std::uint32_t> whole_picture_viewers{0};  // take only whole pictures
    std::atomic<std::uint32_t> region_viewers{0};         // compose changed areas
    std::atomic<std::uint32_t> lossless_viewers{0};       // of those, the ones that decode PNG too
    std::atomic<std::uint32_t> move_viewers{0};           // of those, the ones that copy moved content
    std::atomic<bool> whole_picture_wanted{false};        // a region viewer has nothing to build on
    std::atomic<bool> ended{false};                       // the desktop ended the monitor
};

inline constexpr std::size_t frame_channel_capacity = 4;

using FrameSender = Sender<Frame>;
using FrameReceiver = Receiver<Frame>;

}  // namespace vantrel
