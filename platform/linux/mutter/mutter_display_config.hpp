// The monitors GNOME shows, as its DisplayConfig service reports them. A
// virtual monitor takes input only once it is in this layout, which may come
// a while after its stream was agreed.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "mutter_bus.hpp"

namespace vantrel::platform::mutter {

struct ShownMonitor {
    std::string connector;  // "Meta-1" for a virtual monitor
    std::int32_t width = 0, height = 0;  // its current mode
    bool operator==(const ShownMonitor&) const = default;
};

// The monitors of a GetCurrentState reply that are part of the layout, each
// with the size of its current mode.
std::vector<ShownMonitor> shown_monitors(GVariant* state);
// Asks GNOME for them.
std::expected<std::vector<ShownMonitor>, std::string> shown_monitors(MutterBus& bus);

// How a monitor is drawn in GNOME's layout.
struct MonitorScale {
    double scale = 1;  // of its logical monitor: how large GNOME draws on it
    // GNOME's layout is in points (scaled monitors take less room, and input
    // and the pointer are in points) rather than in pixels.
    bool logical_layout = false;
    bool operator==(const MonitorScale&) const = default;
};
// The scale of the connector's logical monitor in a GetCurrentState reply,
// or nothing when the connector has none.
std::optional<MonitorScale> monitor_scale(GVariant* state, const std::string& connector);

// The ApplyMonitorsConfig parameters that keep the layout of a
// GetCurrentState reply (each monitor in its current mode, each logical
// monitor where it is) and draw the connector's logical monitor at scale, as
// a temporary change GNOME forgets when the monitor goes; or the reason
// GNOME cannot (the connector is not in the layout, or its mode does not
// offer that scale). The result is floating.
std::expected<GVariant*, std::string> scaled_layout(GVariant* state, const std::string& connector, double scale);

// Asks GNOME to draw the connector's monitor at scale and waits (at most
// limit) until it does; returns how it is drawn then.
std::expected<MonitorScale, std::string> draw_scaled(MutterBus& bus, const std::string& connector, double scale,
                                                     std::chrono::milliseconds limit);

}  // namespace vantrel::platform::mutter
