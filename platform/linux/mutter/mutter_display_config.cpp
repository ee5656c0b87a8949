/*
 * Reads Mutter's DisplayConfig state, which is a GetCurrentState reply: which connectors a logical
 * monitor holds and what mode they show, and the scale of a connector's logical monitor. It also
 * builds ApplyMonitorsConfig parameters that copy the whole layout but change one logical
 * monitor's scale. The functions that take a reply index its children by position, so each first
 * checks the reply against current_state_type. The functions that take the bus fetch a fresh reply
 * for every question. draw_scaled reads the state, builds the new layout from it, applies it, then
 * polls the state until the new scale shows.
 */
#include "mutter_display_config.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace vantrel::platform::mutter {
namespace {

// Serial; monitors as (connector spec, modes, properties); logical monitors as (x, y, scale,
// transform, primary, member specs, properties); global properties. Every child index below counts
// into this shape.
constexpr const char* current_state_type = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";

// g_variant_get_child_value returns a new reference; wrapping it releases that reference when the
// result goes out of scope. The index must lie inside the container.
Variant child(GVariant* parent, gsize index) {
    return Variant(g_variant_get_child_value(parent, index));
}

// The mode a monitor (an entry of the state's monitors) is shown in; null
// when it is shown in none.
Variant shown_mode(GVariant* monitor) {
    // Each mode is (id, width, height, refresh, preferred scale, scales, properties), so index 6
    // holds the mode's properties. A mode without an is-current key counts as not shown, and the
    // first current mode wins.
    const auto modes = child(monitor, 1);
    for (gsize m = 0; m < g_variant_n_children(modes.get()); ++m) {
        auto mode = child(modes.get(), m);
        const auto properties = child(mode.get(), 6);
        gboolean current = FALSE;
        if (g_variant_lookup(properties.get(), "is-current", "b", &current) && current) return mode;
    }
    return nullptr;
}

}  // namespace

std::vector<ShownMonitor> shown_monitors(GVariant* state) {
    std::vector<ShownMonitor> out;
    // A null reply or a reply of another shape gives an empty list, so no child is read at a wrong
    // position.
    if (!state || !g_variant_is_of_type(state, G_VARIANT_TYPE(current_state_type))) return out;
    // Connectors that some logical monitor (a place in the layout) holds.
    std::vector<std::string> placed;
    // Index 5 of each logical monitor lists the (ssss) specs of the monitors it holds, and the
    // first string of each spec is the connector.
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
        // A monitor that no logical monitor holds is skipped, even when it has a current mode.
        if (std::find(placed.begin(), placed.end(), name) == placed.end()) continue;
        const auto mode = shown_mode(monitor.get());
        if (!mode) continue;
        ShownMonitor shown{name, 0, 0};
        // Mode fields 1 and 2 are its width and height.
        g_variant_get_child(mode.get(), 1, "i", &shown.width);
        g_variant_get_child(mode.get(), 2, "i", &shown.height);
        out.push_back(shown);
    }
    return out;
}

namespace {

constexpr std::uint32_t layout_mode_logical = 1;  // META_LOGICAL_MONITOR_LAYOUT_MODE_LOGICAL
constexpr std::uint32_t apply_temporarily = 1;    // META_MONITORS_CONFIG_METHOD_TEMPORARY

bool valid_state(GVariant* state) { return state && g_variant_is_of_type(state, G_VARIANT_TYPE(current_state_type)); }

// A reply without a layout-mode property counts as a layout in pixels.
bool logical_layout(GVariant* state) {
    const auto properties = child(state, 3);
    std::uint32_t mode = 0;
    return g_variant_lookup(properties.get(), "layout-mode", "u", &mode) && mode == layout_mode_logical;
}

std::string text_child(GVariant* parent, gsize index) {
    const gchar* text = nullptr;
    g_variant_get_child(parent, index, "&s", &text);
    return text ? text : "";
}

// The connector's current mode: its id and the scales it offers.
struct CurrentMode {
    std::string id;
    std::vector<double> scales;
};

// Returns the first monitor with this connector that has a current mode, with that mode's id
// (field 0) and its offered scales (field 5).
std::optional<CurrentMode> current_mode(GVariant* state, const std::string& connector) {
    const auto monitors = child(state, 1);
    for (gsize i = 0; i < g_variant_n_children(monitors.get()); ++i) {
        const auto monitor = child(monitors.get(), i);
        const auto spec = child(monitor.get(), 0);
        if (text_child(spec.get(), 0) != connector) continue;
        const auto mode = shown_mode(monitor.get());
        if (!mode) continue;
        CurrentMode found{text_child(mode.get(), 0), {}};
        const auto scales = child(mode.get(), 5);
        gsize n = 0;
        // The fixed array points into the scales variant's data, so it is copied into the vector
        // before that variant is released.
        const auto* values = static_cast<const double*>(g_variant_get_fixed_array(scales.get(), &n, sizeof(double)));
        found.scales.assign(values, values + n);
        return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<MonitorScale> monitor_scale(GVariant* state, const std::string& connector) {
    if (!valid_state(state)) return std::nullopt;
    const auto logical = child(state, 2);
    for (gsize i = 0; i < g_variant_n_children(logical.get()); ++i) {
        const auto entry = child(logical.get(), i);
        const auto members = child(entry.get(), 5);
        for (gsize m = 0; m < g_variant_n_children(members.get()); ++m) {
            const auto member = child(members.get(), m);
            if (text_child(member.get(), 0) != connector) continue;
            // The scale starts at 1 and is overwritten by field 2 of the first logical monitor
            // that holds the connector.
            MonitorScale found{1, logical_layout(state)};
            g_variant_get_child(entry.get(), 2, "d", &found.scale);
            return found;
        }
    }
    return std::nullopt;
}

std::expected<GVariant*, std::string> scaled_layout(GVariant* state, const std::string& connector, double scale) {
    if (!valid_state(state)) return std::unexpected(std::string("GNOME's display configuration has another shape"));
    const auto mode = current_mode(state, connector);
    // Both are needed: the current mode gives the scales GNOME offers, and the logical monitor is
    // the place whose scale changes.
    if (!mode || !monitor_scale(state, connector))
        return std::unexpected("the monitor " + connector + " is not in GNOME's layout");
    // GNOME offers only the scales that leave a usable number of points.
    if (std::none_of(mode->scales.begin(), mode->scales.end(), [&](double s) { return std::abs(s - scale) < 1e-6; }))
        return std::unexpected("GNOME offers no scale " + std::to_string(int(scale)) + " for a monitor of this size");

    // The serial from this same reply is passed back to GNOME as the first parameter along with
    // the layout built from it.
    std::uint32_t serial = 0;
    g_variant_get_child(state, 0, "u", &serial);
    GVariantBuilder configs;
    g_variant_builder_init(&configs, G_VARIANT_TYPE("a(iiduba(ssa{sv}))"));
    const auto logical = child(state, 2);
    // Each logical monitor keeps its position, transform and primary flag. Only a logical monitor
    // that holds the connector gets the new scale. For example, entries at scale 1 for "DP-1" and
    // "Meta-1", with connector "Meta-1" and scale 2, become 1 and 2.
    for (gsize i = 0; i < g_variant_n_children(logical.get()); ++i) {
        const auto entry = child(logical.get(), i);
        std::int32_t x = 0, y = 0;
        double entry_scale = 1;
        std::uint32_t transform = 0;
        gboolean primary = FALSE;
        g_variant_get_child(entry.get(), 0, "i", &x);
        g_variant_get_child(entry.get(), 1, "i", &y);
        g_variant_get_child(entry.get(), 2, "d", &entry_scale);
        g_variant_get_child(entry.get(), 3, "u", &transform);
        g_variant_get_child(entry.get(), 4, "b", &primary);
        GVariantBuilder members;
        g_variant_builder_init(&members, G_VARIANT_TYPE("a(ssa{sv})"));
        bool ours = false;
        const auto listed = child(entry.get(), 5);
        for (gsize m = 0; m < g_variant_n_children(listed.get()); ++m) {
            const auto member = child(listed.get(), m);
            const auto name = text_child(member.get(), 0);
            const auto its_mode = current_mode(state, name);
            // The builders are cleared on this early return because no variant will take what they
            // hold.
            if (!its_mode) {
                g_variant_builder_clear(&members);
                g_variant_builder_clear(&configs);
                return std::unexpected("the monitor " + name + " has no current mode");
            }
            ours = ours || name == connector;
            // Each member is sent with its connector and current mode id, and with no properties.
            g_variant_builder_add(&members, "(ss@a{sv})", name.c_str(), its_mode->id.c_str(),
                                  g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
        }
        g_variant_builder_add(&configs, "(iiduba(ssa{sv}))", x, y, ours ? scale : entry_scale, transform, primary,
                              &members);
    }
    // The result is floating, and per MutterBus::call it is consumed when passed as parameters.
    return g_variant_new("(uua(iiduba(ssa{sv}))@a{sv})", serial, apply_temporarily, &configs,
                         g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
}

std::expected<MonitorScale, std::string> draw_scaled(MutterBus& bus, const std::string& connector, double scale,
                                                     std::chrono::milliseconds limit) {
    auto get_state = [&] {
        return bus.call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                        "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                        G_VARIANT_TYPE(current_state_type));
    };
    auto state = get_state();
    if (!state) return std::unexpected(state.error());
    auto parameters = scaled_layout(state->get(), connector, scale);
    if (!parameters) return std::unexpected(parameters.error());
    auto applied = bus.call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                            "org.gnome.Mutter.DisplayConfig", "ApplyMonitorsConfig", *parameters, nullptr);
    if (!applied) return std::unexpected("GNOME refused to scale the monitor: " + applied.error());
    // GNOME may report the old scale for a while after ApplyMonitorsConfig returns, so the state
    // is polled every 20 ms. A failed GetCurrentState inside the loop is retried rather than
    // returned. The limit counts from after the apply, not from the start of the call.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto now = get_state())
            if (auto drawn = monitor_scale(now->get(), connector); drawn && std::abs(drawn->scale - scale) < 1e-6)
                return *drawn;
        if (std::chrono::steady_clock::now() >= end)
            return std::unexpected(std::string("GNOME did not scale the monitor in time"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A failed call returns its reason. A reply of another shape gives an empty list, not an error.
std::expected<std::vector<ShownMonitor>, std::string> shown_monitors(MutterBus& bus) {
    auto state = bus.call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                          "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                          G_VARIANT_TYPE(current_state_type));
    if (!state) return std::unexpected(state.error());
    return shown_monitors(state->get());
}

}  // namespace vantrel::platform::mutter
