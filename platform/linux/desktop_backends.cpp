/*
 * Keeps the fixed list of Linux desktop backends, each with an optional probe of the running
 * compositor and a factory that repackages the made backend's screen and monitors as
 * DesktopServices; lookup walks that list in order, so the first match wins.
 */
#include "platform/linux/desktop_backends.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/linux/mutter/mutter_backend.hpp"
#include "platform/linux/mutter/mutter_bus.hpp"
#include "platform/linux/sway/sway_backend.hpp"
#include "platform/linux/sway/sway_ipc.hpp"
#include "platform/linux/x11/x11_backend.hpp"

namespace vantrel::platform::linux_desktop {
namespace {

template <typename Made>
DesktopServices services(Made made) {
    return {std::move(made.screen), std::move(made.monitors)};
}

bool sway_answers() {
    const auto socket = sway::session_socket();
    return !socket.empty() && sway::ipc_answers(socket);
}

// Mutter comes before sway, so choosing a Wayland backend probes GNOME first; X11 has no probe.
const std::array<DesktopBackend, 3> backends{{
    {"x11", "X11", SessionKind::x11, nullptr,
     [](const std::string& where) { return services(make_x11_backend(where)); }},
    {"mutter", "GNOME", SessionKind::wayland, [] { return mutter::session_bus_offers_mutter(); },
     [](const std::string& where) { return services(make_mutter_backend(where)); }},
    {"sway", "sway", SessionKind::wayland, sway_answers,
     [](const std::string& where) { return services(make_sway_backend(where)); }},
}};

// Also false when the lengths differ; bytes go through unsigned char because tolower of a negative
// char is undefined.
bool same_text_case_aside(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::span<const DesktopBackend> desktop_backends() { return backends; }

// Exact name, then desktop label with case ignored: "gnome" finds mutter, "SWAY" finds sway.
const DesktopBackend* find_desktop_backend(std::string_view name) {
    for (const auto& backend : backends)
        if (backend.name == name || same_text_case_aside(backend.desktop, name)) return &backend;
    return nullptr;
}

}  // namespace vantrel::platform::linux_desktop
