// Virtual monitors: an extra monitor of the desktop that windows can be moved
// onto and that exists exactly as long as its handle.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace vantrel::platform {

class VirtualMonitor {
public:
    // Destroying the handle removes the monitor from the desktop.
    virtual ~VirtualMonitor() = default;
    // The id by which capture, bounds and input address this monitor.
    virtual std::uint32_t display_id() const = 0;
};

class VirtualMonitors {
public:
    virtual ~VirtualMonitors() = default;
    // Creates a monitor of width x height pixels (one point per pixel, 60 Hz);
    // on failure returns the reason and leaves nothing behind.
    virtual std::expected<std::unique_ptr<VirtualMonitor>, std::string> create(std::uint32_t width,
                                                                                std::uint32_t height) = 0;
};

}  // namespace vantrel::platform
