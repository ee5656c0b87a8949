#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <shared_mutex>
#include <thread>

#include "mutter_backend.hpp"
#include "mutter_display_config.hpp"
#include "pipewire_frames.hpp"
#include "mutter_monitor.hpp"
#include "mutter_screen.hpp"
#include "mutter_session.hpp"

namespace vantrel::platform {
namespace {

using namespace mutter;

// Waits for the stream's PipeWireStreamAdded on a main context of this call's
// own, from Mutter alone: sender is the unique bus name that owns Mutter's
// screen cast, so another program on the bus cannot hand over a node of its
// own choosing.
class StreamAnnouncement {
public:
    StreamAnnouncement(GDBusConnection* connection, const std::string& stream, const std::string& sender)
        : connection_(connection), context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
        subscription_ = g_dbus_connection_signal_subscribe(connection_, sender.c_str(), stream_interface,
                                                           "PipeWireStreamAdded", stream.c_str(), nullptr,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, &StreamAnnouncement::on_signal,
                                                           this, nullptr);
        g_main_context_pop_thread_default(context_);
    }
    ~StreamAnnouncement() {
        g_dbus_connection_signal_unsubscribe(connection_, subscription_);
        // Let the unsubscription's pending dispatches run before the context goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_unref(context_);
    }

    std::optional<std::uint32_t> wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        GSource* tick = g_timeout_source_new(50);  // wakes the wait to look at the clock
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(tick, context_);
        while (!node_ && std::chrono::steady_clock::now() < end) g_main_context_iteration(context_, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
        return node_;
    }

private:
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
        std::uint32_t node = 0;
        g_variant_get(parameters, "(u)", &node);
        static_cast<StreamAnnouncement*>(self)->node_ = node;
    }

    GDBusConnection* connection_;
    GMainContext* context_;
    guint subscription_ = 0;
    std::optional<std::uint32_t> node_;
};

class MutterMonitors final : public VirtualMonitors {
public:
    explicit MutterMonitors(std::shared_ptr<MutterBus> bus) : bus_(std::move(bus)) {}

    std::expected<std::unique_ptr<VirtualMonitor>, std::string> create(std::uint32_t width,
                                                                        std::uint32_t height) override {
        return make(width, height, 1);
    }
    // GNOME draws the monitor at the scale once it is in the layout (a
    // temporary configuration, gone with the monitor).
    std::expected<std::unique_ptr<VirtualMonitor>, std::string> create_scaled(std::uint32_t width,
                                                                               std::uint32_t height,
                                                                               std::uint32_t scale) override {
        return make(width, height, scale);
    }

private:
    std::expected<std::unique_ptr<VirtualMonitor>, std::string> make(std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t scale) {
        if (width == 0 || height == 0 || width > mutter::max_picture_side || height > mutter::max_picture_side)
            return std::unexpected("cannot create a " + std::to_string(width) + "x" + std::to_string(height) +
                                   " monitor");
        auto connection = bus_->connection();
        if (!connection) return std::unexpected(connection.error());
        // One at a time: the monitor awaited is the one new in GNOME's layout.
        std::lock_guard one_at_a_time(mutex_);
        // A GNOME without DisplayConfig is not waited on.
        const auto layout_before = mutter::shown_monitors(*bus_);

        auto made = bus_->call(mutter::remote_desktop_name, remote_desktop_path, mutter::remote_desktop_name,
                               "CreateSession", nullptr, G_VARIANT_TYPE("(o)"));
        if (!made) return std::unexpected("cannot start a GNOME remote desktop session: " + made.error());
        auto session = std::make_shared<MutterSession>();
        session->bus = bus_;
        session->session = object_path(*made);
        // Whatever fails from here on ends the session, which takes its screen cast with it.
        auto fail = [&](const std::string& reason) -> std::expected<std::unique_ptr<VirtualMonitor>, std::string> {
            session->stop();
            return std::unexpected(reason);
        };

        auto id = bus_->call(mutter::remote_desktop_name, session->session, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", session_interface, "SessionId"), G_VARIANT_TYPE("(v)"));
        if (!id) return fail("cannot read the remote desktop session's id: " + id.error());
        Variant id_value(g_variant_get_child_value(id->get(), 0));
        Variant id_text(g_variant_get_variant(id_value.get()));
        if (!g_variant_is_of_type(id_text.get(), G_VARIANT_TYPE_STRING))
            return fail("the remote desktop session's id is not a text");

        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", g_variant_ref(id_text.get()));
        auto cast = bus_->call(mutter::screen_cast_name, screen_cast_path, cast_interface, "CreateSession",
                               g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"));
        if (!cast) return fail("cannot start a GNOME screen cast: " + cast.error());

        GVariantBuilder record;
        g_variant_builder_init(&record, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&record, "{sv}", "cursor-mode", g_variant_new_uint32(cursor_as_metadata));
        auto stream = bus_->call(mutter::screen_cast_name, object_path(*cast), cast_session_interface,
                                 "RecordVirtual", g_variant_new("(a{sv})", &record), G_VARIANT_TYPE("(o)"));
        if (!stream) return fail("GNOME cannot make a virtual monitor: " + stream.error());
        session->stream = object_path(*stream);

        auto owner = bus_->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "GetNameOwner", g_variant_new("(s)", mutter::screen_cast_name), G_VARIANT_TYPE("(s)"));
        if (!owner) return fail("cannot find GNOME's screen cast on the session bus: " + owner.error());
        const gchar* owner_name = nullptr;
        g_variant_get(owner->get(), "(&s)", &owner_name);
        const std::string sender = owner_name ? owner_name : "";

        std::optional<std::uint32_t> node;
        {
            StreamAnnouncement announcement(connection->get(), session->stream, sender);
            auto started = bus_->call(mutter::remote_desktop_name, session->session, session_interface, "Start",
                                      nullptr, nullptr);
            if (!started) return fail("cannot start the GNOME remote desktop session: " + started.error());
            node = announcement.wait(stream_limit);
        }
        if (!node)
            return fail("GNOME did not announce the virtual monitor's stream within " +
                        std::to_string(stream_limit.count() / 1000) + " s");

        auto frames = mutter::PipeWireFrames::open(*node, width, height, stream_limit);
        if (!frames) return fail(frames.error());
        const auto agreed = (*frames)->agreed_size();
        if (!agreed || agreed->width != width || agreed->height != height)
            return fail("GNOME made the virtual monitor another size than " + std::to_string(width) + "x" +
                        std::to_string(height));

        // GNOME drops pointer input to a virtual monitor until its stream
        // runs and the monitor is in its layout, which may come a while after
        // the stream was agreed: the tablet's first touch must not come before.
        const auto in_place_by = std::chrono::steady_clock::now() + stream_limit;
        if (!(*frames)->wait_streaming(stream_limit))
            return fail("GNOME's stream of the virtual monitor did not start within " +
                        std::to_string(stream_limit.count() / 1000) + " s");
        std::optional<std::string> connector;
        if (layout_before && !(connector = in_layout(*layout_before, width, height, in_place_by)))
            return fail("GNOME did not put the virtual monitor in place within " +
                        std::to_string(stream_limit.count() / 1000) + " s");
        // A scale GNOME cannot give leaves the monitor as it is: the caller sees it drawn at 1.
        mutter::MonitorScale drawn;
        if (scale > 1 && connector) {
            if (auto scaled = mutter::draw_scaled(*bus_, *connector, double(scale), stream_limit))
                drawn = *scaled;
            else
                std::fprintf(stderr, "GNOME: %s\n", scaled.error().c_str());
        }

        // GNOME loses the first key press of a session (only its release
        // arrives): spend it on a Shift that types nothing.
        MutterInput input(session);
        input.post_key(NamedKey::shift, true);
        input.post_key(NamedKey::shift, false);
        input.prime_scrolling();

        return std::make_unique<MutterMonitor>(session, std::shared_ptr<mutter::PipeWireFrames>(std::move(*frames)),
                                               *node, PixelSize{width, height}, drawn, connector);
    }

    // Waits (at most until deadline) until GNOME's layout holds a monitor of
    // the size that was not there before; its connector.
    std::optional<std::string> in_layout(const std::vector<mutter::ShownMonitor>& before, std::uint32_t width,
                                         std::uint32_t height, std::chrono::steady_clock::time_point deadline) {
        // A monitor of before that leaves the layout meanwhile (one removed
        // just before) may give its connector to the new one.
        std::vector<std::string> old;
        for (const auto& b : before) old.push_back(b.connector);
        for (;;) {
            if (auto now = mutter::shown_monitors(*bus_)) {
                std::erase_if(old, [&](const std::string& c) {
                    return std::none_of(now->begin(), now->end(), [&](const auto& m) { return m.connector == c; });
                });
                for (const auto& m : *now)
                    if (m.width == std::int32_t(width) && m.height == std::int32_t(height) &&
                        std::find(old.begin(), old.end(), m.connector) == old.end())
                        return m.connector;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(layout_poll);
        }
    }

    std::shared_ptr<MutterBus> bus_;
    std::mutex mutex_;
};

}  // namespace

MutterBackend make_mutter_backend(std::string bus_address) {
    auto bus = std::make_shared<MutterBus>(std::move(bus_address));
    return MutterBackend{std::make_shared<MutterScreen>(bus), std::make_shared<MutterMonitors>(bus)};
}

}  // namespace vantrel::platform
