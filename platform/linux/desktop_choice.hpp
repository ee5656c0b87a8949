// Which desktop backend serves the session, decided from the desktop
// session's environment at start-up.
#pragma once

#include <string>

namespace vantrel::platform::linux_desktop {

struct DesktopEnvironment {
    std::string display;          // DISPLAY
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string session_type;     // XDG_SESSION_TYPE
    bool gnome_remote_desktop = false;  // the session bus offers Mutter's remote desktop and screen cast
    bool sway_ipc = false;              // sway answers on the IPC socket of SWAYSOCK
};

struct DesktopChoice {
    enum class Backend { x11, mutter, sway, none } backend = Backend::none;
    std::string reason;  // why none fits
};

// Asks the session bus about Mutter, then sway's IPC socket, only in a
// Wayland session (at most about a second each).
DesktopEnvironment current_environment();
DesktopChoice choose_desktop(const DesktopEnvironment& env);

}  // namespace vantrel::platform::linux_desktop
