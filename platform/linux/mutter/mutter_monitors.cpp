#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <shared_mutex>
#include <thread>

#include "mutter_backend.hpp"
#include "mutter_display_config.hpp"
#include "pipewire_frames.hpp"
#include "platform/linux/common/input_mapping.hpp"

namespace vantrel::platform {
namespace {

using mutter::MutterBus;
using mutter::Variant;

constexpr const char* remote_desktop_path = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* screen_cast_path = "/org/gnome/Mutter/ScreenCast";
constexpr const char* session_interface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* cast_interface = "org.gnome.Mutter.ScreenCast";
constexpr const char* cast_session_interface = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* stream_interface = "org.gnome.Mutter.ScreenCast.Stream";
// Mutter's cursor mode that sends the pointer as buffer metadata, not drawn in the picture.
constexpr std::uint32_t cursor_as_metadata = 2;
// How long a new stream may take to be announced and to deliver its first
// picture, and its monitor to be put in place.
constexpr std::chrono::milliseconds stream_limit{10000};
// How often GNOME's layout is looked at while the monitor is awaited.
constexpr std::chrono::milliseconds layout_poll{20};
// How long a removed monitor may stay in GNOME's layout before it is let be.
constexpr std::chrono::milliseconds removal_limit{3000};

constexpr std::uint32_t button_left = 0x110;   // BTN_LEFT
constexpr std::uint32_t button_right = 0x111;  // BTN_RIGHT
constexpr std::uint32_t axis_vertical = 0;
constexpr std::uint32_t axis_horizontal = 1;
constexpr std::uint32_t keysym_shift = 0xffe1;    // Shift_L
constexpr std::uint32_t keysym_control = 0xffe3;  // Control_L
constexpr std::uint32_t axis_finish = 1;  // META_REMOTE_DESKTOP_NOTIFY_AXIS_FLAGS_FINISH

std::string object_path(const Variant& reply) {
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return path ? path : "";
}

// One remote desktop session with its screen cast stream; ends it on destruction.
struct MutterSession {
    std::shared_ptr<MutterBus> bus;
    std::string session;  // remote desktop session object
    std::string stream;   // screen cast stream object
    // Shared with the input handed out: once the monitor is gone its events are dropped.
    std::shared_mutex gate;
    bool open = true;

    void stop() {
        {
            std::unique_lock lock(gate);
            if (!open) return;
            open = false;
        }
        // Stopping the remote desktop session stops its screen cast and removes the monitor.
        (void)bus->call(mutter::remote_desktop_name, session, session_interface, "Stop", nullptr, nullptr);
    }
};

// Input on the session's stream, in monitor-local points, sent without waiting
// for answers; one connection keeps them in order.
class MutterInput final : public Events {
public:
    explicit MutterInput(std::shared_ptr<MutterSession> session) : session_(std::move(session)) {}

    void post_mouse(MouseAction action, Point local) override {
        std::shared_lock lock(session_->gate);
        if (!session_->open) return;
        motion(local);
        switch (action) {
            case MouseAction::move:
            case MouseAction::drag: break;
            case MouseAction::left_down: button(button_left, true); break;
            case MouseAction::left_up: button(button_left, false); break;
            case MouseAction::right_down: button(button_right, true); break;
            case MouseAction::right_up: button(button_right, false); break;
        }
    }

    void post_scroll(std::int32_t dx, std::int32_t dy) override {
        std::lock_guard order(scroll_mutex_);
        std::shared_lock lock(session_->gate);
        if (!session_->open) return;
        // Wheel notches, as on X11: applications scroll by their own step per notch.
        for (const auto& wheel : scroll_.add(dx, dy)) {
            const bool vertical = wheel.button == 4 || wheel.button == 5;
            const bool negative = wheel.button == 4 || wheel.button == 6;
            send("NotifyPointerAxisDiscrete",
                 g_variant_new("(ui)", vertical ? axis_vertical : axis_horizontal,
                               negative ? -wheel.count : wheel.count));
        }
    }

    void post_key(NamedKey key, bool down) override {
        std::shared_lock lock(session_->gate);
        if (!session_->open) return;
        keysym(std::uint32_t(linux_input::keysym_for_key(key)), down);
    }

    void post_text(std::u16string_view text, StopToken stop) override {
        for (char32_t c : linux_input::decode_utf16(text)) {
            if (stop.stop_requested()) return;
            const auto sym = std::uint32_t(linux_input::keysym_for_character(c));
            if (sym == 0) continue;
            std::shared_lock lock(session_->gate);
            if (!session_->open) return;
            if (c < 0x80 || (sym >= 0xff00 && sym <= 0xffff)) {  // ASCII, Return, Tab
                tap(sym);
            } else {
                // GNOME types only keysyms of its current keymap and drops the
                // rest; the input method's code point entry (Ctrl+Shift+U, the
                // code in hex, space) types any character in GTK and IBus clients.
                keysym(keysym_control, true);
                keysym(keysym_shift, true);
                tap('u');
                keysym(keysym_shift, false);
                keysym(keysym_control, false);
                char hex[12];
                std::snprintf(hex, sizeof hex, "%x", unsigned(c));
                for (const char* digit = hex; *digit; ++digit) tap(std::uint32_t(*digit));
                tap(' ');
            }
        }
    }

    // A scroll that ends scrolling: moves nothing.
    void prime_scrolling() {
        send("NotifyPointerAxis", g_variant_new("(ddu)", 0.0, 0.0, axis_finish));
    }

private:
    void motion(Point local) {
        send("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", session_->stream.c_str(), local.x, local.y));
    }
    void button(std::uint32_t code, bool down) {
        send("NotifyPointerButton", g_variant_new("(ib)", std::int32_t(code), gboolean(down)));
    }
    void tap(std::uint32_t sym) {
        keysym(sym, true);
        keysym(sym, false);
    }
    void keysym(std::uint32_t sym, bool down) {
        send("NotifyKeyboardKeysym", g_variant_new("(ub)", sym, gboolean(down)));
    }
    void send(const char* method, GVariant* parameters) {
        session_->bus->send(mutter::remote_desktop_name, session_->session, session_interface, method, parameters);
    }

    std::shared_ptr<MutterSession> session_;
    std::mutex scroll_mutex_;
    linux_input::ScrollAccumulator scroll_;
};

class MutterCapturer final : public DisplayCapturer {
public:
    MutterCapturer(std::shared_ptr<mutter::PipeWireFrames> frames, std::shared_ptr<MutterSession> session,
                   double points_scale)
        : frames_(std::move(frames)), session_(std::move(session)), points_scale_(points_scale) {}

    std::optional<ImageView> capture() override {
        if (!is_open()) return std::nullopt;
        generation_ = frames_->latest(picture_, generation_);
        if (generation_ == 0) return std::nullopt;
        return ImageView{picture_.width, picture_.height, picture_.bytes_per_row, picture_.bytes};
    }
    // The stream places the pointer in its pixels; a layout in points has
    // fewer of them on a scaled monitor.
    std::optional<Point> pointer() override {
        if (!is_open()) return std::nullopt;
        auto at = frames_->pointer();
        if (at) *at = Point{at->x / points_scale_, at->y / points_scale_};
        return at;
    }
    // GNOME ended the stream (its screen locked, the user stopped the sharing).
    bool ended() override { return frames_->ended(); }
    std::shared_ptr<const PointerShape> pointer_shape() override {
        if (!is_open()) return nullptr;
        return frames_->pointer_shape();
    }
    // GNOME sends a picture only when something was drawn: without a new one
    // nothing changed, and a still screen costs no comparison at all.
    std::optional<std::vector<PixelRect>> damage() override {
        if (is_open() && frames_->generation() != generation_) return std::nullopt;
        return std::vector<PixelRect>{};
    }

private:
    // GNOME may end the monitor itself (its top bar offers to stop the
    // sharing), or PipeWire may drop its stream: this capture ends then, and a
    // monitor nobody can see any more does not keep windows on it.
    bool is_open() {
        {
            std::shared_lock lock(session_->gate);
            if (!session_->open) return false;
        }
        if (!frames_->ended()) return true;
        session_->stop();
        return false;
    }

    std::shared_ptr<mutter::PipeWireFrames> frames_;
    std::shared_ptr<MutterSession> session_;
    double points_scale_;
    mutter::Picture picture_;
    std::uint64_t generation_ = 0;
};

class MutterMonitor final : public VirtualMonitor {
public:
    MutterMonitor(std::shared_ptr<MutterSession> session, std::shared_ptr<mutter::PipeWireFrames> frames,
                  std::uint32_t id, PixelSize size, mutter::MonitorScale drawn, std::optional<std::string> connector)
        : session_(std::move(session)), frames_(std::move(frames)), id_(id), size_(size), drawn_(drawn),
          connector_(std::move(connector)), input_(std::make_shared<MutterInput>(session_)) {}
    ~MutterMonitor() override {
        // Stop the session first: the frames' consumer may go once nothing produces.
        session_->stop();
        // GNOME takes the monitor out of its layout a little later. The next
        // monitor may get the same connector: gone means gone from the layout,
        // or a new monitor would look like this one still being there.
        if (!connector_) return;
        const auto end = std::chrono::steady_clock::now() + removal_limit;
        while (std::chrono::steady_clock::now() < end) {
            auto shown = mutter::shown_monitors(*session_->bus);
            if (!shown || std::none_of(shown->begin(), shown->end(),
                                       [&](const auto& m) { return m.connector == *connector_; }))
                return;
            std::this_thread::sleep_for(layout_poll);
        }
    }
    std::uint32_t display_id() const override { return id_; }
    PixelSize size() const override { return size_; }
    // GNOME takes a virtual monitor's input in its layout's unit: points when
    // the layout is logical, else pixels (however large it draws).
    double scale() const override { return drawn_.logical_layout ? drawn_.scale : 1; }
    double drawn_scale() const override { return drawn_.scale; }
    std::unique_ptr<DisplayCapturer> open_capturer() override {
        return std::make_unique<MutterCapturer>(frames_, session_, scale());
    }
    std::shared_ptr<Events> input() override { return input_; }

private:
    std::shared_ptr<MutterSession> session_;
    std::shared_ptr<mutter::PipeWireFrames> frames_;
    std::uint32_t id_;
    PixelSize size_;
    mutter::MonitorScale drawn_;
    std::optional<std::string> connector_;  // its place in GNOME's layout, when GNOME says
    std::shared_ptr<MutterInput> input_;
};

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

class MutterScreen final : public Screen {
public:
    explicit MutterScreen(std::shared_ptr<MutterBus> bus) : bus_(std::move(bus)) {}
    std::expected<void, std::string> check_capture_access() override {
        if (auto reason = bus_->unavailable_reason()) return std::unexpected(*reason);
        return {};
    }
    // GNOME asks no permission of programs on the user's own session bus.
    std::expected<void, std::string> request_capture_access() override { return check_capture_access(); }

private:
    std::shared_ptr<MutterBus> bus_;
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
