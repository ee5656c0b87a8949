#include "desktop_choice.hpp"

#include <cstdlib>

#include "platform/linux/mutter/mutter_bus.hpp"
#include "platform/linux/sway/sway_ipc.hpp"

namespace vantrel::platform::linux_desktop {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

namespace {

bool is_wayland(const DesktopEnvironment& env) {
    return env.session_type == "wayland" || (!env.wayland_display.empty() && env.session_type != "x11");
}

}  // namespace

DesktopEnvironment current_environment() {
    DesktopEnvironment env{variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE")};
    if (is_wayland(env)) {
        env.gnome_remote_desktop = mutter::session_bus_offers_mutter();
        if (!env.gnome_remote_desktop) {
            const auto socket = sway::session_socket();
            env.sway_ipc = !socket.empty() && sway::ipc_answers(socket);
        }
    }
    return env;
}

DesktopChoice choose_desktop(const DesktopEnvironment& env) {
    using Backend = DesktopChoice::Backend;
    // A Wayland session's X server is XWayland, which can neither add a
    // monitor nor see the Wayland windows: the X11 backend would only fail later.
    if (is_wayland(env)) {
        if (env.gnome_remote_desktop) return {Backend::mutter, {}};
        if (env.sway_ipc) return {Backend::sway, {}};
        return {Backend::none, "this is a Wayland session (WAYLAND_DISPLAY=" +
                                   (env.wayland_display.empty() ? std::string("unset") : env.wayland_display) +
                                   ") whose compositor is neither GNOME nor sway, which Vantrel cannot extend yet: "
                                   "log in to GNOME, to sway or to an Xorg session"};
    }
    if (!env.display.empty()) return {Backend::x11, {}};
    return {Backend::none, "no graphical session: DISPLAY is not set"};
}

}  // namespace vantrel::platform::linux_desktop
