// An owned virtual monitor of the session: created at the first tablet's
// size, removed when this object is destroyed.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/virtual_monitor.hpp"

namespace vantrel {

class VirtualDisplay {
public:
    // Creates a monitor of width x height (already clamped by the caller), or returns the reason.
    static std::expected<VirtualDisplay, std::string> create(platform::VirtualMonitors& monitors,
                                                             std::uint32_t width, std::uint32_t height);

    std::uint32_t display_id() const { return display_id_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    VirtualDisplay(std::unique_ptr<platform::VirtualMonitor> monitor, std::uint32_t width, std::uint32_t height)
        : monitor_(std::move(monitor)), display_id_(monitor_->display_id()), width_(width), height_(height) {}

    std::unique_ptr<platform::VirtualMonitor> monitor_;
    std::uint32_t display_id_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

inline std::expected<VirtualDisplay, std::string> VirtualDisplay::create(platform::VirtualMonitors& monitors,
                                                                         std::uint32_t width, std::uint32_t height) {
    auto monitor = monitors.create(width, height);
    if (!monitor) return std::unexpected(monitor.error());
    if (!*monitor) return std::unexpected(std::string("could not create virtual display"));
    return VirtualDisplay(std::move(*monitor), width, height);
}

}  // namespace vantrel
