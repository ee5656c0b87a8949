// The capture thread: captures the virtual display, publishes changed
// pictures as JPEG with the pointer position, adapting rate and quality.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/frame.hpp"
#include "platform/screen.hpp"
#include "platform/stop.hpp"

namespace vantrel::capture {

// Runs the capture loop on the calling thread until stop is requested (it
// notices within one interval, or at once while it sleeps). scale is the
// monitor's pixels per point, which places the capturer's pointer on the
// picture. Without a capturer every iteration is a failed capture. demand
// says which pictures the viewers need; without it every viewer takes whole
// pictures only.
void start(std::unique_ptr<platform::DisplayCapturer> capturer, double scale, std::uint32_t fps,
           std::uint8_t quality, StopToken stop, FrameSender tx,
           std::shared_ptr<StreamDemand> demand = nullptr);

}  // namespace vantrel::capture
