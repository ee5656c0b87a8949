// Virtual monitors on Xorg through RandR: a free output gets a mode of the
// requested size right of the current layout, and an RandR monitor named
// "Vantrel" over it. The output's XID is the display id. A monitor's capturer
// films the output's area; its input adds the output's place on the root
// window, read at each event.
#pragma once

#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/virtual_monitor.hpp"
#include "randr_query.hpp"
#include "x11_events.hpp"
#include "x11_screen.hpp"
#include "x_connection.hpp"

namespace vantrel::platform::x11 {

// 110 pixels per inch: the physical size a monitor of the tablet's pixels announces.
inline constexpr double monitor_mm_per_pixel = 25.4 / 110.0;

// What one create put on the server, undone in reverse order on release.
struct PlacedMonitor {
    RROutput output = None;
    RRCrtc crtc = None;
    RRMode mode = None;
    Atom monitor_name = None;
    int x = 0;
    int y = 0;
};

class RandrMonitors final : public VirtualMonitors, public std::enable_shared_from_this<RandrMonitors> {
public:
    RandrMonitors(std::string display_name, std::shared_ptr<X11Screen> screen, std::shared_ptr<X11Events> events)
        : display_name_(std::move(display_name)), screen_(std::move(screen)), events_(std::move(events)) {}

    const std::string& display_name() const { return display_name_; }
    const std::shared_ptr<X11Screen>& screen() const { return screen_; }
    const std::shared_ptr<X11Events>& events() const { return events_; }

    std::expected<std::unique_ptr<VirtualMonitor>, std::string> create(std::uint32_t width,
                                                                        std::uint32_t height) override;

    // Undoes one create; called by the monitor handle.
    void release(const PlacedMonitor& placed);

private:
    std::expected<Display*, std::string> connection();
    std::expected<PlacedMonitor, std::string> place(Display* display, int width, int height);
    // Removes what was placed and gives back framebuffer space no remaining CRTC needs.
    void take_down(Display* display, const PlacedMonitor& placed);
    // Takes down the monitors of processes that died holding them; true when there were any.
    bool recover_abandoned(Display* display, XRRScreenResources* resources);
    void set_screen_size(Display* display, Extent size);

    std::mutex mutex_;  // one layout change at a time, in this process
    std::string display_name_;
    std::shared_ptr<X11Screen> screen_;
    std::shared_ptr<X11Events> events_;
    std::optional<XConnection> connection_;
    int live_ = 0;
    Extent base_size_;   // the screen before the first of our live monitors
    double mm_per_pixel_x_ = 0;
    double mm_per_pixel_y_ = 0;
};

}  // namespace vantrel::platform::x11
