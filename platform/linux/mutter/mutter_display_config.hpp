// The monitors GNOME shows, as its DisplayConfig service reports them. A
// virtual monitor takes input only once it is in this layout, which may come
// a while after its stream was agreed.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <expected>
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

}  // namespace vantrel::platform::mutter
