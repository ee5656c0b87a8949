// The capture thread: captures the virtual display, publishes changed
// pictures as JPEG with the pointer position, adapting rate and quality.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "capture/frame.hpp"
#include "platform/screen.hpp"

namespace vantrel::capture {

// Runs the capture loop on the calling thread until running is false; the
// caller runs it on a new detached thread. Returns at once if running is false.
void start(std::shared_ptr<platform::Screen> screen, std::uint32_t display_id, std::uint32_t fps,
           std::uint8_t quality, std::shared_ptr<std::atomic<bool>> running, FrameSender tx);

}  // namespace vantrel::capture
