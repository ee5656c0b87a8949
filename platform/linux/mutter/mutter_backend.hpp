// The GNOME (Mutter) Wayland desktop backend: a virtual monitor is a remote
// desktop session with a virtual screen cast stream of the tablet's size; its
// pictures and pointer come over PipeWire, its input goes back through the
// remote desktop session. No permission dialog: Mutter offers this to
// programs of the user's own session bus.
#pragma once

#include <memory>
#include <string>

#include "mutter_bus.hpp"
#include "platform/screen.hpp"
#include "platform/virtual_monitor.hpp"

namespace vantrel::platform {

struct MutterBackend {
    std::shared_ptr<Screen> screen;
    std::shared_ptr<VirtualMonitors> monitors;
};

// The backend on the session bus at bus_address ("" for $DBUS_SESSION_BUS_ADDRESS);
// frames come from the PipeWire of $XDG_RUNTIME_DIR. The bus opens on first use.
MutterBackend make_mutter_backend(std::string bus_address = "");

}  // namespace vantrel::platform
