// One published frame of the capture loop and the channel that carries it to
// every stream handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/broadcast.hpp"

namespace vantrel {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

struct Frame {
    SharedBytes jpeg;  // the complete JPEG file; null when the picture did not change or could not be encoded
    std::int32_t x = 0;  // pointer, relative to the display's top-left, truncated towards zero
    std::int32_t y = 0;
    std::uint32_t w = 0;  // captured image size in pixels
    std::uint32_t h = 0;
    bool visible = false;  // the pointer lies on this display
};

inline constexpr std::size_t frame_channel_capacity = 4;

using FrameSender = Sender<Frame>;
using FrameReceiver = Receiver<Frame>;

}  // namespace vantrel
