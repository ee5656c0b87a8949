// The wlroots (sway) Wayland desktop backend: a virtual monitor is a headless
// output that sway makes on request over its IPC socket; its pictures come
// from wlr-screencopy and its input goes through a virtual pointer bound to
// it and a virtual keyboard with a keymap of our own. No permission dialog:
// sway offers these to every client of the session.
#pragma once

#include <memory>
#include <string>

#include "platform/screen.hpp"
#include "platform/virtual_monitor.hpp"

namespace vantrel::platform {

struct SwayBackend {
    std::shared_ptr<Screen> screen;
    std::shared_ptr<VirtualMonitors> monitors;
};

// The backend on the sway IPC socket at socket_path ("" for $SWAYSOCK);
// pictures and input go over the Wayland display of $WAYLAND_DISPLAY.
SwayBackend make_sway_backend(std::string socket_path = "");

}  // namespace vantrel::platform
