// The Linux desktop backends, one entry each: the name it goes by, how the
// running session shows that it serves it, and how to make it. Choosing a
// backend, the platform and the test hosts all go through this one list.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/screen.hpp"
#include "platform/virtual_monitor.hpp"

namespace vantrel::platform::linux_desktop {

// What a desktop backend gives the platform.
struct DesktopServices {
    std::shared_ptr<Screen> screen;
    std::shared_ptr<VirtualMonitors> monitors;
};

enum class SessionKind { x11, wayland };

struct DesktopBackend {
    std::string_view name;     // as Platform::desktop reports it: "x11", "mutter", "sway"
    std::string_view desktop;  // as users call the desktop: "GNOME"
    SessionKind session;
    // Whether the running Wayland session's compositor is this backend's
    // (takes up to about a second); null for X11, which the environment
    // alone decides.
    bool (*answers)();
    // The backend on the given X display, session bus or IPC socket; "" for
    // the session's own. Nothing connects before first use.
    DesktopServices (*make)(const std::string& where);
};

// Every backend; Wayland ones in the order their compositors are asked about.
std::span<const DesktopBackend> desktop_backends();

// The backend of that name, or (case aside) of that desktop ("gnome"); null when none.
const DesktopBackend* find_desktop_backend(std::string_view name);

}  // namespace vantrel::platform::linux_desktop
