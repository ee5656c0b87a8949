/*
 * Builds one display's backend: the screen and events objects are made first so that the monitors
 * share them, and all three use the same display name.
 */
#include "platform/linux/x11/x11_backend.hpp"

namespace vantrel::platform {

X11Backend make_x11_backend(std::string display_name) {
    auto screen = std::make_shared<x11::X11Screen>(display_name);
    auto events = std::make_shared<x11::X11Events>(display_name);
    auto monitors = std::make_shared<x11::RandrMonitors>(display_name, screen, events);
    return X11Backend{std::move(screen), std::move(monitors), std::move(events)};
}

std::optional<std::string> x11_unavailable_reason(const std::string& display_name) {
    // A throwaway screen object answers the question without building the whole backend.
    return x11::X11Screen(display_name).unavailable_reason();
}

}  // namespace vantrel::platform
