#include "mutter_display_config.hpp"

#include <algorithm>

namespace vantrel::platform::mutter {
namespace {

constexpr const char* current_state_type = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";

Variant child(GVariant* parent, gsize index) {
    return Variant(g_variant_get_child_value(parent, index));
}

}  // namespace

std::vector<ShownMonitor> shown_monitors(GVariant* state) {
    std::vector<ShownMonitor> out;
    if (!state || !g_variant_is_of_type(state, G_VARIANT_TYPE(current_state_type))) return out;
    // Connectors that some logical monitor (a place in the layout) holds.
    std::vector<std::string> placed;
    const auto logical = child(state, 2);
    for (gsize i = 0; i < g_variant_n_children(logical.get()); ++i) {
        const auto entry = child(logical.get(), i);
        const auto members = child(entry.get(), 5);
        for (gsize m = 0; m < g_variant_n_children(members.get()); ++m) {
            const gchar* connector = nullptr;
            const auto member = child(members.get(), m);
            g_variant_get_child(member.get(), 0, "&s", &connector);
            placed.emplace_back(connector ? connector : "");
        }
    }
    const auto monitors = child(state, 1);
    for (gsize i = 0; i < g_variant_n_children(monitors.get()); ++i) {
        const auto monitor = child(monitors.get(), i);
        const auto spec = child(monitor.get(), 0);
        const gchar* connector = nullptr;
        g_variant_get_child(spec.get(), 0, "&s", &connector);
        const std::string name = connector ? connector : "";
        if (std::find(placed.begin(), placed.end(), name) == placed.end()) continue;
        const auto modes = child(monitor.get(), 1);
        for (gsize m = 0; m < g_variant_n_children(modes.get()); ++m) {
            const auto mode = child(modes.get(), m);
            const auto properties = child(mode.get(), 6);
            gboolean current = FALSE;
            if (!g_variant_lookup(properties.get(), "is-current", "b", &current) || !current) continue;
            ShownMonitor shown{name, 0, 0};
            g_variant_get_child(mode.get(), 1, "i", &shown.width);
            g_variant_get_child(mode.get(), 2, "i", &shown.height);
            out.push_back(shown);
        }
    }
    return out;
}

std::expected<std::vector<ShownMonitor>, std::string> shown_monitors(MutterBus& bus) {
    auto state = bus.call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                          "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                          G_VARIANT_TYPE(current_state_type));
    if (!state) return std::unexpected(state.error());
    return shown_monitors(state->get());
}

}  // namespace vantrel::platform::mutter
