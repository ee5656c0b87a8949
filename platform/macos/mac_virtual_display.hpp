// The virtual monitor on macOS: made through the system's virtual-display
// classes by Objective-C messages, captured through ScreenCaptureKit (or
// CoreGraphics) and driven through CoreGraphics.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/macos/core_graphics_ops.hpp"
#include "platform/macos/objc_ops.hpp"
#include "platform/macos/screen_capture_ops.hpp"
#include "platform/virtual_monitor.hpp"

namespace vantrel::platform::macos {

// The two owned objects of a live virtual display and its system id.
struct VirtualDisplayObjects {
    ObjcId handle = nullptr;    // CGVirtualDisplay; the monitor lives as long as it does
    ObjcId settings = nullptr;  // CGVirtualDisplaySettings applied to it
    DisplayId display_id = 0;
};

// Makes a display of width x height pixels (already clamped), 60 Hz; on
// failure everything made so far is released. The system tells displays
// apart (and remembers their arrangement) by vendor, product and serial
// number: displays that exist at once need serials of their own. With hidpi
// the display is Retina: its one mode is width/2 x height/2 points, drawn at
// two pixels a point, so its pictures still have width x height pixels.
std::expected<VirtualDisplayObjects, std::string> create_virtual_display(const ObjcOps& objc, std::uint32_t width,
                                                                          std::uint32_t height,
                                                                          std::uint32_t serial = 1,
                                                                          bool hidpi = false);

// The serial numbers of the displays that exist: each new one takes the
// lowest free, so the first is always 1 and the system places it where the
// user last put it.
class DisplaySerials {
public:
    std::uint32_t take() {
        std::lock_guard lock(mutex_);
        std::uint32_t serial = 1;
        while (taken_.contains(serial)) ++serial;
        taken_.insert(serial);
        return serial;
    }
    void give_back(std::uint32_t serial) {
        std::lock_guard lock(mutex_);
        taken_.erase(serial);
    }

private:
    std::mutex mutex_;
    std::set<std::uint32_t> taken_;
};

// Releases the settings, then the display, which removes the monitor.
void destroy_virtual_display(const ObjcOps& objc, const VirtualDisplayObjects& display);

class MacVirtualMonitors : public VirtualMonitors {
public:
    // Without ScreenCaptureKit's table the monitors are captured as display images.
    MacVirtualMonitors(std::shared_ptr<const ObjcOps> objc, std::shared_ptr<const CoreGraphicsOps> graphics,
                       std::shared_ptr<const ScreenCaptureOps> screen_capture = nullptr)
        : objc_(std::move(objc)), graphics_(std::move(graphics)), screen_capture_(std::move(screen_capture)) {}
    std::expected<std::unique_ptr<VirtualMonitor>, std::string> create(std::uint32_t width,
                                                                        std::uint32_t height) override;
    // Scale 2 is a Retina display; any other scale is made as create makes it.
    std::expected<std::unique_ptr<VirtualMonitor>, std::string> create_scaled(std::uint32_t width,
                                                                               std::uint32_t height,
                                                                               std::uint32_t scale) override;

private:
    std::shared_ptr<const ObjcOps> objc_;
    std::shared_ptr<const CoreGraphicsOps> graphics_;
    std::shared_ptr<const ScreenCaptureOps> screen_capture_;
    std::shared_ptr<DisplaySerials> serials_ = std::make_shared<DisplaySerials>();
};

}  // namespace vantrel::platform::macos
