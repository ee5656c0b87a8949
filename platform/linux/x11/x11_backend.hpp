// The Linux X11 desktop backend: screen capture, virtual monitors and input
// for one X display. Without a reachable Xorg server nothing crashes: capture
// is not allowed, monitor creation returns the reason and events are dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/events.hpp"
#include "platform/screen.hpp"
#include "platform/virtual_monitor.hpp"

namespace vantrel::platform {

struct X11Backend {
    std::shared_ptr<Screen> screen;
    std::shared_ptr<VirtualMonitors> monitors;
    std::shared_ptr<Events> events;
};

// The backend for the named display ("" means $DISPLAY). Connections open on first use.
X11Backend make_x11_backend(std::string display_name = "");

// Why the display cannot serve as Vantrel's desktop (no server, XWayland,
// missing extensions), or nothing when it can.
std::optional<std::string> x11_unavailable_reason(const std::string& display_name = "");

}  // namespace vantrel::platform
