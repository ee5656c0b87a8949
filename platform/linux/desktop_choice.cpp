#include "desktop_choice.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace vantrel::platform::linux_desktop {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool is_wayland(const DesktopEnvironment& env) {
    return env.session_type == "wayland" || (!env.wayland_display.empty() && env.session_type != "x11");
}

// "neither GNOME nor sway" and "GNOME, to sway" from the Wayland backends of the list.
std::string wayland_desktops(bool as_neither) {
    std::vector<std::string_view> names;
    for (const auto& backend : desktop_backends())
        if (backend.session == SessionKind::wayland) names.push_back(backend.desktop);
    std::string text = as_neither ? (names.size() == 2 ? "neither " : "none of ") : "";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += as_neither ? (names.size() == 2 ? " nor " : i + 1 == names.size() ? " or " : ", ") : ", to ";
        text += names[i];
    }
    return text;
}

}  // namespace

DesktopEnvironment current_environment() {
    return {variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"),
            [](const DesktopBackend& backend) { return backend.answers && backend.answers(); }};
}

DesktopChoice choose_desktop(const DesktopEnvironment& env) {
    // A Wayland session's X server is XWayland, which can neither add a
    // monitor nor see the Wayland windows: the X11 backend would only fail later.
    if (is_wayland(env)) {
        if (env.answers)
            for (const auto& backend : desktop_backends())
                if (backend.session == SessionKind::wayland && env.answers(backend)) return {&backend, {}};
        return {nullptr, "this is a Wayland session (WAYLAND_DISPLAY=" +
                             (env.wayland_display.empty() ? std::string("unset") : env.wayland_display) +
                             ") whose compositor is " + wayland_desktops(true) +
                             ", which Vantrel cannot extend yet: log in to " + wayland_desktops(false) +
                             " or to an Xorg session"};
    }
    if (!env.display.empty()) return {find_desktop_backend("x11"), {}};
    return {nullptr, "no graphical session: DISPLAY is not set"};
}

}  // namespace vantrel::platform::linux_desktop
