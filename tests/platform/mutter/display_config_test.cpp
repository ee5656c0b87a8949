// GNOME's display configuration as GetCurrentState answers it: the scale a
// monitor is drawn at, and the configuration that scales one monitor while
// every other stays as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/mutter/mutter_display_config.hpp"

namespace vantrel::platform::mutter {
namespace {

// One mode of a monitor: the scales GNOME offers for it, and `current` adds the is-current
// property, which only the current mode carries.
struct Mode {
    std::string id;
    int width, height;
    std::vector<double> scales;
    bool current;
};
struct Monitor {
    std::string connector;
    std::vector<Mode> modes;
};
struct Logical {
    int x, y;
    double scale;
    bool primary;
    std::vector<std::string> connectors;
};

// A GetCurrentState reply; layout_mode 0 leaves the property out.
Variant state(const std::vector<Monitor>& monitors, const std::vector<Logical>& logical, std::uint32_t layout_mode,
              std::uint32_t serial = 7) {
    // Each monitor's modes are built in their own builder and added with &modes, which ends that
    // builder into the monitor's tuple.
    GVariantBuilder ms;
    g_variant_builder_init(&ms, G_VARIANT_TYPE("a((ssss)a(siiddada{sv})a{sv})"));
    for (const auto& m : monitors) {
        GVariantBuilder modes;
        g_variant_builder_init(&modes, G_VARIANT_TYPE("a(siiddada{sv})"));
        for (const auto& mode : m.modes) {
            GVariantBuilder props;
            g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
            if (mode.current) g_variant_builder_add(&props, "{sv}", "is-current", g_variant_new_boolean(TRUE));
            // The offered scales become a fixed array of doubles taken from the vector; the `@ad`
            // in the next format takes this finished value as it is.
            GVariant* scales = g_variant_new_fixed_array(G_VARIANT_TYPE_DOUBLE, mode.scales.data(), mode.scales.size(),
                                                         sizeof(double));
            // Every mode gets refresh rate 60 and preferred scale 1.0; only id, size, offered
            // scales and is-current differ between modes.
            g_variant_builder_add(&modes, "(siidd@ada{sv})", mode.id.c_str(), mode.width, mode.height, 60.0, 1.0,
                                  scales, &props);
        }
        // Vendor, product and serial are the same for every monitor, and each monitor's property
        // dictionary is empty.
        g_variant_builder_add(&ms, "((ssss)a(siiddada{sv})@a{sv})", m.connector.c_str(), "MetaProducts Inc.",
                              "Virtual remote monitor", "0x0", &modes,
                              g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    }
    GVariantBuilder ls;
    g_variant_builder_init(&ls, G_VARIANT_TYPE("a(iiduba(ssss)a{sv})"));
    for (const auto& l : logical) {
        GVariantBuilder members;
        g_variant_builder_init(&members, G_VARIANT_TYPE("a(ssss)"));
        // A logical monitor names its monitors by connector alone; the other three strings of each
        // member stay empty.
        for (const auto& c : l.connectors) g_variant_builder_add(&members, "(ssss)", c.c_str(), "", "", "");
        // Transform is 0 for every logical monitor, so only position, scale, primary and members
        // vary.
        g_variant_builder_add(&ls, "(iidub@a(ssss)@a{sv})", l.x, l.y, l.scale, 0u, gboolean(l.primary),
                              g_variant_builder_end(&members), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    }
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    if (layout_mode) g_variant_builder_add(&props, "{sv}", "layout-mode", g_variant_new_uint32(layout_mode));
    // Sinking the floating reference lets the Variant own the reply.
    return Variant(g_variant_ref_sink(g_variant_new("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})",
                                                    serial, &ms, &ls, &props)));
}

// The desktop's own monitor and a new virtual one right of it.
const std::vector<Monitor> two_monitors{
    {"Meta-0", {{"1280x800@60", 1280, 800, {1.0}, true}}},
    {"Meta-1", {{"2048x1536@60", 2048, 1536, {1.0, 1.25, 1.5, 2.0}, true}, {"1024x768@60", 1024, 768, {1.0}, false}}},
};
// Meta-1 starts at x 1280, Meta-0's width, both at scale 1 with Meta-0 primary.
const std::vector<Logical> side_by_side{{0, 0, 1.0, true, {"Meta-0"}}, {1280, 0, 1.0, false, {"Meta-1"}}};

TEST(DisplayConfig, TheScaleOfAMonitorAndWhetherTheLayoutIsInPoints) {
    struct Case {
        const char* what;
        std::uint32_t layout_mode;
        double scale;
        MonitorScale expected;
    };
    // Layout mode 1 reads as a layout in points, 2 as one in pixels, and a reply without the
    // property is taken as pixels.
    const Case cases[] = {
        {"pixels layout", 2, 2.0, {2.0, false}},
        {"points layout", 1, 2.0, {2.0, true}},
        {"no layout mode said", 0, 1.0, {1.0, false}},
    };
    for (const auto& c : cases) {
        // Only Meta-1's logical scale follows the case; Meta-0 stays at 1.0.
        const auto s = state(two_monitors, {{0, 0, 1.0, true, {"Meta-0"}}, {1280, 0, c.scale, false, {"Meta-1"}}},
                             c.layout_mode);
        EXPECT_EQ(monitor_scale(s.get(), "Meta-1"), c.expected) << c.what;
    }
    // A connector in no logical monitor gives no scale.
    EXPECT_EQ(monitor_scale(state(two_monitors, side_by_side, 2).get(), "Meta-9"), std::nullopt);
    // A reply that is not GetCurrentState's shape gives no scale.
    Variant other(g_variant_ref_sink(g_variant_new("(u)", 1u)));
    EXPECT_EQ(monitor_scale(other.get(), "Meta-1"), std::nullopt);
}

TEST(DisplayConfig, ScalingOneMonitorKeepsEveryOtherAsItIs) {
    const auto s = state(two_monitors, side_by_side, 2, 42);
    auto made = scaled_layout(s.get(), "Meta-1", 2.0);
    ASSERT_TRUE(made) << made.error();
    // scaled_layout hands back the parameters unowned; sinking them lets the Variant release them.
    Variant parameters(g_variant_ref_sink(*made));
    // Printing without type annotations gives the whole parameter tuple as one string to compare.
    gchar* text = g_variant_print(parameters.get(), FALSE);
    // The serial GNOME gave, a temporary change, each monitor in its current mode.
    EXPECT_STREQ(text,
                 "(42, 1, [(0, 0, 1.0, 0, true, [('Meta-0', '1280x800@60', {})]), "
                 "(1280, 0, 2.0, 0, false, [('Meta-1', '2048x1536@60', {})])], {})");
    g_free(text);
}

TEST(DisplayConfig, AScaleGnomeDoesNotOfferIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::string connector;
        double scale;
        std::string error;
    };
    // Meta-0's only mode offers scale 1.0 alone, so 2.0 is refused; Meta-5 is in no logical
    // monitor.
    const Case cases[] = {
        {"not offered for the mode", "Meta-0", 2.0, "GNOME offers no scale 2 for a monitor of this size"},
        {"not in the layout", "Meta-5", 2.0, "the monitor Meta-5 is not in GNOME's layout"},
    };
    const auto s = state(two_monitors, side_by_side, 2);
    for (const auto& c : cases) {
        auto made = scaled_layout(s.get(), c.connector, c.scale);
        ASSERT_FALSE(made) << c.what;
        EXPECT_EQ(made.error(), c.error) << c.what;
    }
}

}  // namespace
}  // namespace vantrel::platform::mutter
