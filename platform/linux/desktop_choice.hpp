// Which desktop backend serves the session, decided from the desktop
// session's environment at start-up.
#pragma once

#include <functional>
#include <string>

#include "platform/linux/desktop_backends.hpp"

namespace vantrel::platform::linux_desktop {

struct DesktopEnvironment {
    std::string display;          // DISPLAY
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string session_type;     // XDG_SESSION_TYPE
    // Whether the session's compositor is that Wayland backend's; asked only
    // in a Wayland session, in the list's order, until one says yes. Unset:
    // none is.
    std::function<bool(const DesktopBackend&)> answers = nullptr;
};

struct DesktopChoice {
    const DesktopBackend* backend = nullptr;  // null when none fits
    std::string reason;                       // why none fits
};

// The session's variables; its compositors are asked (at most about a
// second each) only when the choice needs to know.
DesktopEnvironment current_environment();
DesktopChoice choose_desktop(const DesktopEnvironment& env);

}  // namespace vantrel::platform::linux_desktop
