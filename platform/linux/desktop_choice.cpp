#include "desktop_choice.hpp"

#include <cstdlib>

namespace vantrel::platform::linux_desktop {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

DesktopEnvironment current_environment() {
    return {variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE")};
}

DesktopChoice choose_desktop(const DesktopEnvironment& env) {
    using Backend = DesktopChoice::Backend;
    // A Wayland session's X server is XWayland, which can neither add a
    // monitor nor see the Wayland windows: the X11 backend would only fail later.
    const bool wayland = env.session_type == "wayland" || (!env.wayland_display.empty() && env.session_type != "x11");
    if (wayland)
        return {Backend::none, "this is a Wayland session (WAYLAND_DISPLAY=" +
                                   (env.wayland_display.empty() ? std::string("unset") : env.wayland_display) +
                                   "), which Vantrel cannot extend yet: log in to an Xorg session"};
    if (!env.display.empty()) return {Backend::x11, {}};
    return {Backend::none, "no graphical session: DISPLAY is not set"};
}

}  // namespace vantrel::platform::linux_desktop
