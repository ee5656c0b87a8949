// The Linux X11 desktop backend: screen capture, virtual monitors and input
// for one X display. Without a reachable Xorg server nothing crashes: capture
// is refused with the reason, monitor creation returns it and events are dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "randr_monitors.hpp"
#include "x11_events.hpp"
#include "x11_screen.hpp"

namespace vantrel::platform {

struct X11Backend {
    std::shared_ptr<x11::X11Screen> screen;
    std::shared_ptr<x11::RandrMonitors> monitors;  // their input goes through events
    std::shared_ptr<x11::X11Events> events;        // global root-window points
};

// The backend for the named display ("" means $DISPLAY). Connections open on first use.
X11Backend make_x11_backend(std::string display_name = "");

// Why the display cannot serve as Vantrel's desktop (no server, XWayland,
// missing extensions), or nothing when it can.
std::optional<std::string> x11_unavailable_reason(const std::string& display_name = "");

}  // namespace vantrel::platform
