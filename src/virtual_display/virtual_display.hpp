// An owned virtual monitor of the session: created at the first tablet's
// size, removed when this object is destroyed.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/virtual_monitor.hpp"
#include "virtual_display/monitor_geometry.hpp"

namespace vantrel {

class VirtualDisplay {
public:
    // Creates a monitor of width x height (already clamped by the caller), or returns the reason.
    // With scale above 1 the desktop is asked to draw it at that many pixels a point.
    static std::expected<VirtualDisplay, std::string> create(platform::VirtualMonitors& monitors,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t scale = 1);

    std::uint32_t display_id() const { return monitor_->display_id(); }
    MonitorGeometry geometry() const { return {monitor_->size(), monitor_->scale()}; }
    platform::VirtualMonitor& monitor() { return *monitor_; }

private:
    explicit VirtualDisplay(std::unique_ptr<platform::VirtualMonitor> monitor) : monitor_(std::move(monitor)) {}

    std::unique_ptr<platform::VirtualMonitor> monitor_;
};

inline std::expected<VirtualDisplay, std::string> VirtualDisplay::create(platform::VirtualMonitors& monitors,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         std::uint32_t scale) {
    auto monitor = scale > 1 ? monitors.create_scaled(width, height, scale) : monitors.create(width, height);
    if (!monitor) return std::unexpected(monitor.error());
    if (!*monitor) return std::unexpected(std::string("could not create virtual display"));
    return VirtualDisplay(std::move(*monitor));
}

}  // namespace vantrel
