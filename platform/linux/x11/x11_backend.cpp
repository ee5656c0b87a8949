#include "platform/linux/x11/x11_backend.hpp"

#include "randr_monitors.hpp"
#include "x11_events.hpp"
#include "x11_screen.hpp"

namespace vantrel::platform {

X11Backend make_x11_backend(std::string display_name) {
    return X11Backend{std::make_shared<x11::X11Screen>(display_name),
                      std::make_shared<x11::RandrMonitors>(display_name),
                      std::make_shared<x11::X11Events>(display_name)};
}

std::optional<std::string> x11_unavailable_reason(const std::string& display_name) {
    return x11::X11Screen(display_name).unavailable_reason();
}

}  // namespace vantrel::platform
