// The GNOME backend against a real headless Mutter (fixture "mutter"): the
// monitor GNOME shows, the pictures a Wayland window draws on it, input
// reaching that window and the pointer read back from the stream.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <expected>
#include <fstream>

#include "mutter_test_support.hpp"
#include "platform/linux/mutter/mutter_backend.hpp"
#include "platform/linux/mutter/mutter_display_config.hpp"
#include "server/display_stream.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using mutter_test::eventually;
using mutter_test::gnome_monitors;
using mutter_test::TestClient;

// A desktop always has a pointer and a keyboard; a headless GNOME has only
// the virtual ones of its remote desktop sessions. Without this, each test's
// session would make them anew and Xwayland would give an X11 window's
// devices new numbers under it (GTK then drops their events as from an
// unknown device). One session of the test program's own holds a pointer and
// a keyboard for the whole run, moving and typing nothing.
class DesktopInputDevices : public ::testing::Environment {
public:
    void SetUp() override {
        mutter_test::join_fixture_session();
        bus_ = std::make_unique<platform::mutter::MutterBus>();
        auto made = bus_->call(platform::mutter::remote_desktop_name, "/org/gnome/Mutter/RemoteDesktop",
                               "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, G_VARIANT_TYPE("(o)"));
        ASSERT_TRUE(made) << made.error();
        const gchar* path = nullptr;
        g_variant_get(made->get(), "(&o)", &path);
        session_ = path;
        auto started = call("Start", nullptr);
        ASSERT_TRUE(started) << started.error();
        auto pointer = call("NotifyPointerMotionRelative", g_variant_new("(dd)", 0.0, 0.0));
        ASSERT_TRUE(pointer) << pointer.error();
        for (const bool down : {true, false}) {  // Shift, typing nothing
            auto keyboard = call("NotifyKeyboardKeycode", g_variant_new("(ub)", 42u, gboolean(down)));
            ASSERT_TRUE(keyboard) << keyboard.error();
        }
    }
    void TearDown() override {
        if (!session_.empty()) (void)call("Stop", nullptr);
    }

private:
    std::expected<platform::mutter::Variant, std::string> call(const char* method, GVariant* parameters) {
        return bus_->call(platform::mutter::remote_desktop_name, session_, "org.gnome.Mutter.RemoteDesktop.Session",
                          method, parameters, nullptr);
    }
    std::unique_ptr<platform::mutter::MutterBus> bus_;
    std::string session_;
};
::testing::Environment* const desktop_input_devices = ::testing::AddGlobalTestEnvironment(new DesktopInputDevices);

class MutterBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mutter_test::join_fixture_session(); }
    platform::MutterBackend backend = platform::make_mutter_backend();

    static std::optional<mutter_test::MonitorSeen> monitor_at(int x) {
        for (auto& m : gnome_monitors())
            if (m.x == x) return m;
        return std::nullopt;
    }
};

TEST_F(MutterBackendTest, MonitorAppearsAtTheGreetingSizeRightOfTheDesktopAndGoesOnRelease) {
    ASSERT_TRUE(backend.screen->check_capture_access().has_value());
    const auto before = gnome_monitors();
    ASSERT_EQ(before.size(), 1u);
    const int right = before[0].x + before[0].width;

    auto monitor = backend.monitors->create(1024, 768);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    EXPECT_EQ((*monitor)->size(), (platform::PixelSize{1024, 768}));
    auto seen = monitor_at(right);
    ASSERT_TRUE(seen) << "no monitor right of the desktop";
    EXPECT_EQ(seen->y, 0);
    EXPECT_EQ(seen->width, 1024);
    EXPECT_EQ(seen->height, 768);

    // Nothing is drawn on an empty monitor: once its picture is taken, none is to compare.
    auto capturer = (*monitor)->open_capturer();
    EXPECT_TRUE(eventually([&] {
        capturer->capture();
        const auto drawn = capturer->damage();
        return drawn && drawn->empty();
    })) << "a still monitor kept reporting changes";

    monitor->reset();
    EXPECT_TRUE(eventually([&] { return gnome_monitors().size() == 1; })) << "the monitor stayed after release";
}

// The monitor's stream may end without Vantrel asking (GNOME's top bar offers
// to stop the sharing; PipeWire may drop the stream): capture then ends
// instead of showing the last picture for ever, and the monitor goes.
TEST_F(MutterBackendTest, AMonitorWhoseStreamEndsStopsCapturing) {
    auto monitor = backend.monitors->create(1024, 768);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    auto capturer = (*monitor)->open_capturer();
    ASSERT_TRUE(eventually([&] { return capturer->capture().has_value(); })) << "no picture to begin with";
    EXPECT_FALSE(capturer->ended());
    // Only the session's own bus peer may stop it, so the test ends its stream at PipeWire.
    const std::string destroy = "pw-cli destroy " + std::to_string((*monitor)->display_id()) + " >/dev/null";
    ASSERT_EQ(std::system(destroy.c_str()), 0) << destroy;
    EXPECT_TRUE(eventually([&] { return !capturer->capture().has_value() && !capturer->pointer().has_value(); }))
        << "capture went on after the stream ended";
    EXPECT_TRUE(capturer->ended()) << "the viewers would never learn that their screen is gone";
    EXPECT_TRUE(eventually([&] { return gnome_monitors().size() == 1; })) << "the monitor stayed on the desktop";
    monitor->reset();  // releasing what GNOME already ended is harmless
    EXPECT_EQ(gnome_monitors().size(), 1u);
}

// How GNOME draws the connector's monitor now, as its display configuration says.
std::optional<platform::mutter::MonitorScale> gnome_scale_of(const std::string& connector) {
    platform::mutter::MutterBus bus;
    auto state = bus.call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                          "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, nullptr);
    if (!state) return std::nullopt;
    return platform::mutter::monitor_scale(state->get(), connector);
}

// "Retina, scaled": the monitor has the tablet's pixels and GNOME draws it
// at scale 2, as a temporary change that goes with the monitor. Where GNOME
// offers no scale 2 (too few points would be left), the monitor is made all
// the same, at scale 1, and says so.
TEST_F(MutterBackendTest, AScaledMonitorIsDrawnAtTwiceTheSizeWhereGnomeOffersIt) {
    const int right = gnome_monitors()[0].x + gnome_monitors()[0].width;
    auto monitor = backend.monitors->create_scaled(2048, 1536, 2);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    EXPECT_EQ((*monitor)->size(), (platform::PixelSize{2048, 1536}));
    EXPECT_EQ((*monitor)->drawn_scale(), 2.0);
    auto seen = monitor_at(right);
    ASSERT_TRUE(seen) << "no monitor right of the desktop";
    const auto drawn = gnome_scale_of(seen->connector);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->scale, 2.0);
    // The fixture says which layout GNOME was started with.
    const char* layout = std::getenv("VANTREL_MUTTER_LAYOUT");
    EXPECT_EQ(drawn->logical_layout, layout && std::string(layout) == "points");
    // Input goes in the layout's unit: points only where the layout is in points.
    EXPECT_EQ((*monitor)->scale(), drawn->logical_layout ? 2.0 : 1.0);
    auto capturer = (*monitor)->open_capturer();
    ASSERT_TRUE(eventually([&] {
        auto picture = capturer->capture();
        return picture && picture->width == 2048 && picture->height == 1536;
    })) << "the pictures are not of the tablet's pixels";
    // A tap at a pixel of the tablet lands in a window filling the monitor at
    // the window's matching point, half the pixel: the window is drawn twice
    // as large, whatever unit GNOME's layout has. (In a layout of pixels GTK
    // gives the monitor's size in pixels, so only a layout of points shows
    // the window's size halved.)
    {
        auto window = std::make_unique<TestClient>("20c040");
        int width = 0, height = 0;
        ASSERT_TRUE(eventually([&] {
            for (auto& line : window->lines())
                if (std::sscanf(line.c_str(), "ready %d %d", &width, &height) == 2) return true;
            return false;
        })) << "no window filled the monitor";
        if (drawn->logical_layout) {
            EXPECT_EQ(width, 1024) << "the window is not half as large";
        }
        ASSERT_GT(width, 0);
        // Input reaches it once GNOME shows it in place: its colour in both far corners.
        ASSERT_TRUE(eventually([&] {
            auto picture = capturer->capture();
            auto green = [&](std::uint32_t x, std::uint32_t y) {
                const auto* px = picture->bytes.data() + y * picture->bytes_per_row + x * 4;
                return px[0] == 0x40 && px[1] == 0xc0 && px[2] == 0x20;
            };
            return picture && picture->width == 2048 && green(0, 0) && green(2047, 1535);
        })) << "the window never covered the monitor";
        const platform::Point pixel{1400, 1000};
        const platform::Point tap{pixel.x / (*monitor)->scale(), pixel.y / (*monitor)->scale()};
        (*monitor)->input()->post_mouse(platform::MouseAction::left_down, tap);
        (*monitor)->input()->post_mouse(platform::MouseAction::left_up, tap);
        // The window's own points are GNOME's drawn points, each two pixels.
        const std::string at = std::to_string(int(pixel.x / 2)) + " " + std::to_string(int(pixel.y / 2));
        EXPECT_TRUE(eventually([&] {
            return window->lines_of({"press", "release"}) == std::vector<std::string>{"press 1 " + at, "release 1 " + at};
        })) << "the tap did not land at " << at << "; the window said: " << [&] {
            std::string said;
            for (auto& line : window->lines()) said += line + "; ";
            return said;
        }();
    }
    capturer.reset();
    monitor->reset();
    EXPECT_TRUE(eventually([&] { return gnome_monitors().size() == 1; }));

    auto small = backend.monitors->create_scaled(1280, 800, 2);
    ASSERT_TRUE(small.has_value()) << small.error();
    EXPECT_EQ((*small)->drawn_scale(), 1.0);
    EXPECT_EQ((*small)->scale(), 1.0);
}

// The next frame of a view, skipping pictures when `ended` is asked for.
std::optional<Frame> next_frame(DisplayView& view, bool ended) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto got = view.rx.try_recv())
            if (auto* frame = std::get_if<Frame>(&*got); frame && frame->ended == ended) return *frame;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// GNOME ends the tablet's screen from outside (as its lock screen does): the
// viewers are told, the ended monitor goes, and the tablet's next greeting
// gets a new monitor of its size from GNOME.
TEST_F(MutterBackendTest, AScreenGnomeEndedIsMadeAgainForTheTablet) {
    DisplayStream stream(backend.monitors, 30, 52);
    auto greeted = stream.greet(1024, 768);
    ASSERT_TRUE(greeted) << greeted.error().reason;
    ASSERT_TRUE(next_frame(greeted->view, false)) << "no picture to begin with";
    const std::string destroy = "pw-cli destroy " + std::to_string(greeted->view.display_id) + " >/dev/null";
    ASSERT_EQ(std::system(destroy.c_str()), 0) << destroy;
    ASSERT_TRUE(next_frame(greeted->view, true)) << "the viewers were not told";
    EXPECT_FALSE(stream.join());

    auto back = stream.greet(1024, 768);
    ASSERT_TRUE(back) << back.error().reason;
    EXPECT_TRUE(back->created);
    EXPECT_NE(back->view.display_id, greeted->view.display_id);
    EXPECT_EQ(back->view.geometry.size, (platform::PixelSize{1024, 768}));
    EXPECT_EQ(gnome_monitors().size(), 2u) << "the ended monitor stayed, or the new one is missing";
    auto frame = next_frame(back->view, false);
    ASSERT_TRUE(frame) << "no picture of the new monitor";
    EXPECT_EQ(frame->w, 1024u);
    back->hold.reset();
    greeted->hold.reset();
    stream.close();
    EXPECT_TRUE(eventually([&] { return gnome_monitors().size() == 1; }));
}

// A service of the fixture's session (its pid in the fixture's folder).
pid_t fixture_pid(const char* service) {
    const std::string env = std::getenv("VANTREL_MUTTER_ENV_FILE");
    std::ifstream in(env.substr(0, env.rfind('/')) + "/" + service + ".pid");
    pid_t pid = 0;
    in >> pid;
    if (pid <= 0) throw std::runtime_error(std::string("no pid of the fixture's ") + service);
    return pid;
}

// A session-bus connection of the test's own, apart from the backend's; null when the bus cannot be reached.
GDBusConnection* own_session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address)
        bus = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    g_free(address);
    g_clear_error(&error);
    return bus;
}

// Stops GNOME the moment it announces a stream, and lets it go on when asked:
// a GNOME too busy to put a new monitor in place after its stream is agreed.
class GnomeHeldAtAnnouncement {
public:
    GnomeHeldAtAnnouncement() : pid_(fixture_pid("mutter")) {
        bus_ = own_session_bus();
        if (!bus_) throw std::runtime_error("cannot reach the session bus");
        // The filter runs on the connection's worker thread as each message
        // arrives: GNOME stops before the backend has even read its announcement.
        filter_ = g_dbus_connection_add_filter(bus_, &GnomeHeldAtAnnouncement::filter, this, nullptr);
        // GNOME sends the announcement to the session's owner alone: this
        // connection watches the bus as a monitor to see it.
        const gchar* rules[] = {"type='signal',member='PipeWireStreamAdded'", nullptr};
        GError* error = nullptr;
        GVariant* watching = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
            g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!watching) {
            std::string text = error ? error->message : "?";
            g_clear_error(&error);
            throw std::runtime_error("cannot watch the session bus: " + text);
        }
        g_variant_unref(watching);
    }
    ~GnomeHeldAtAnnouncement() {
        resume();
        g_dbus_connection_remove_filter(bus_, filter_);
        g_object_unref(bus_);
    }
    bool announced() const { return announced_; }
    void resume() {
        if (held_.exchange(false)) kill(pid_, SIGCONT);
    }

private:
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        auto* self = static_cast<GnomeHeldAtAnnouncement*>(data);
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL &&
            g_strcmp0(g_dbus_message_get_member(message), "PipeWireStreamAdded") == 0 && !self->announced_.exchange(true)) {
            self->held_ = true;
            kill(self->pid_, SIGSTOP);
        }
        return message;
    }

    pid_t pid_;
    GDBusConnection* bus_ = nullptr;
    guint filter_ = 0;
    std::atomic<bool> held_{false};
    std::atomic<bool> announced_{false};
};

// GNOME stopped for a while as it announces the new monitor's stream, so
// that the stream is agreed long before GNOME can use it: the tablet's first
// touch, sent as soon as creation returns, still reaches the monitor.
TEST_F(MutterBackendTest, TheFirstInputArrivesWhenGnomeIsSlowToPutTheMonitorInPlace) {
    std::expected<std::unique_ptr<platform::VirtualMonitor>, std::string> monitor = std::unexpected("not made");
    {
        GnomeHeldAtAnnouncement gnome;
        std::atomic<bool> made{false};
        std::thread make([&] {
            monitor = backend.monitors->create(800, 600);
            if (monitor) (*monitor)->input()->post_mouse(platform::MouseAction::move, {123, 45});
            made = true;
        });
        // Longer than the wait for a first picture once the stream is agreed.
        eventually([&] { return made.load(); }, 5s);
        gnome.resume();
        make.join();
        ASSERT_TRUE(gnome.announced()) << "GNOME never announced the stream";
    }
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    // GNOME tells where the pointer is with the pictures it sends: a window
    // that draws keeps them coming, and no other input moves the pointer.
    auto capturer = (*monitor)->open_capturer();
    auto window = std::make_unique<TestClient>("20c040");
    ASSERT_TRUE(eventually([&] { return window->has("ready 800 600"); })) << "the test window did not fill the monitor";
    EXPECT_TRUE(eventually([&] {
        capturer->capture();
        return capturer->pointer() == platform::Point{123, 45};
    })) << "the first move was lost; the pointer is "
        << (capturer->pointer() ? std::to_string(capturer->pointer()->x) + "," + std::to_string(capturer->pointer()->y)
                                : "off the monitor");
    window.reset();
    monitor->reset();
    EXPECT_TRUE(eventually([&] { return gnome_monitors().size() == 1; })) << "the monitor stayed after release";
}

// Another program on the session bus that sends GNOME's stream announcement
// itself: to every connection on the bus, at every stream GNOME shows, naming
// a node of its own, as fast as it can.
class FalseAnnouncer {
public:
    static constexpr std::uint32_t false_node = 1'000'000;

    FalseAnnouncer() {
        bus_ = own_session_bus();
        if (!bus_) throw std::runtime_error("the false announcer cannot reach the session bus");
        before_ = streams();
        thread_ = std::thread([this] { run(); });
    }
    ~FalseAnnouncer() {
        stop_ = true;
        thread_.join();
        g_object_unref(bus_);
    }
    // How many announcements went to streams that came after this announcer.
    int sent_to_new_streams() {
        std::lock_guard lock(mutex_);
        return sent_to_new_;
    }

private:
    std::vector<std::string> streams() {
        std::vector<std::string> out;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast/Stream",
            "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (!reply) return out;
        const gchar* xml = nullptr;
        g_variant_get(reply, "(&s)", &xml);
        if (GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr)) {
            for (GDBusNodeInfo** node = info->nodes; node && *node; ++node)
                out.push_back(std::string("/org/gnome/Mutter/ScreenCast/Stream/") + (*node)->path);
            g_dbus_node_info_unref(info);
        }
        g_variant_unref(reply);
        return out;
    }
    std::vector<std::string> connections() {
        std::vector<std::string> out;
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ListNames", nullptr,
                                                      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
                                                      nullptr);
        if (!reply) return out;
        GVariantIter* names = nullptr;
        const gchar* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        while (g_variant_iter_next(names, "&s", &name))
            if (name[0] == ':' && std::string(name) != g_dbus_connection_get_unique_name(bus_)) out.push_back(name);
        g_variant_iter_free(names);
        g_variant_unref(reply);
        return out;
    }
    void run() {
        while (!stop_) {
            const auto to = connections();
            for (const auto& stream : streams()) {
                const bool is_new = std::find(before_.begin(), before_.end(), stream) == before_.end();
                for (const auto& connection : to)
                    g_dbus_connection_emit_signal(bus_, connection.c_str(), stream.c_str(),
                                                  "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
                                                  g_variant_new("(u)", false_node), nullptr);
                if (is_new && !to.empty()) {
                    std::lock_guard lock(mutex_);
                    ++sent_to_new_;
                }
            }
            g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        }
    }

    GDBusConnection* bus_ = nullptr;
    std::vector<std::string> before_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    int sent_to_new_ = 0;
    std::thread thread_;
};

// PipeWire of the fixture's session held still for a while: GNOME announces
// a new stream only once PipeWire has taken it, so the announcement waits.
class PipeWireHeld {
public:
    PipeWireHeld() : pid_(fixture_pid("pipewire")) {
        if (kill(pid_, SIGSTOP) != 0) throw std::runtime_error("cannot hold the fixture's PipeWire");
    }
    ~PipeWireHeld() { resume(); }
    void resume() {
        if (pid_ > 0) kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// While GNOME's own announcement of a new monitor's stream is held back,
// another program announces a node of its choosing at that stream to every
// connection: the monitor still shows what GNOME streams.
TEST_F(MutterBackendTest, AStreamAnnouncedByAnotherProgramIsNotTaken) {
    FalseAnnouncer announcer;
    std::expected<std::unique_ptr<platform::VirtualMonitor>, std::string> monitor = std::unexpected("not made");
    {
        PipeWireHeld held;
        std::thread make([&] { monitor = backend.monitors->create(800, 600); });
        // The stream exists before the backend listens for its announcement;
        // a second of false announcements after that covers the listening.
        const bool announced = eventually([&] { return announcer.sent_to_new_streams() > 0; }, 10s);
        std::this_thread::sleep_for(1s);
        held.resume();
        make.join();
        ASSERT_TRUE(announced) << "no stream appeared to announce falsely";
    }
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    EXPECT_NE((*monitor)->display_id(), FalseAnnouncer::false_node);
    // GNOME adds the monitor once a consumer has taken its stream's size.
    const auto monitors = gnome_monitors();
    EXPECT_TRUE(std::any_of(monitors.begin(), monitors.end(), [](auto& m) { return m.width == 800 && m.height == 600; }))
        << "GNOME shows no monitor of the size asked for";
    monitor->reset();
    EXPECT_TRUE(eventually([&] { return gnome_monitors().size() == 1; })) << "the monitor stayed after release";
}

// A greeting that cannot be served answers with a reason instead of hanging.
TEST(MutterUnavailableTest, WithoutGnomeOnTheBusCreateAnswersWithTheReason) {
    auto backend = platform::make_mutter_backend("unix:path=/nonexistent/vantrel-no-bus");
    auto access = backend.screen->check_capture_access();
    ASSERT_FALSE(access.has_value());
    EXPECT_NE(access.error().find("session bus"), std::string::npos) << access.error();
    auto monitor = backend.monitors->create(1024, 768);
    ASSERT_FALSE(monitor.has_value());
    EXPECT_NE(monitor.error().find("session bus"), std::string::npos) << monitor.error();
}

TEST_F(MutterBackendTest, ImpossibleSizesAreRefusedWithoutAskingGnome) {
    for (auto [w, h] : {std::pair{0u, 600u}, {800u, 0u}, {20000u, 600u}}) {
        auto monitor = backend.monitors->create(w, h);
        EXPECT_FALSE(monitor.has_value()) << w << "x" << h;
    }
    EXPECT_EQ(gnome_monitors().size(), 1u);
}

// A window full screen on a new monitor, with its events logged: a Wayland
// client, or an X11 one through Xwayland.
class MutterWindowTest : public MutterBackendTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        auto made = backend.monitors->create(800, 600);
        ASSERT_TRUE(made.has_value()) << made.error();
        monitor = std::move(*made);
        input = monitor->input();
        client = std::make_unique<TestClient>("20c040", GetParam());
        ASSERT_TRUE(eventually([&] { return client->has("ready 800 600"); }))
            << "the test window did not fill the monitor; it said: " << joined();
        // Ready once GNOME shows it in place: its colour in both far corners of the picture.
        auto capturer = monitor->open_capturer();
        std::optional<platform::ImageView> image;
        ASSERT_TRUE(eventually([&] {
            image = capturer->capture();
            return image && shows_window(*image, 0, 0) && shows_window(*image, 799, 599);
        })) << "the test window never covered the monitor; the last picture: " << describe(image);
        client->clear();
    }
    static std::string describe(const std::optional<platform::ImageView>& image) {
        if (!image) return "none";
        char text[96];
        const auto* a = image->bytes.data();
        const auto* b = a + (image->height - 1) * image->bytes_per_row + (image->width - 1) * 4;
        std::snprintf(text, sizeof text, "%ux%u, corners BGR %02x%02x%02x and %02x%02x%02x", image->width,
                      image->height, a[0], a[1], a[2], b[0], b[1], b[2]);
        return text;
    }
    static bool shows_window(const platform::ImageView& image, std::uint32_t x, std::uint32_t y) {
        if (x >= image.width || y >= image.height) return false;
        const auto* px = image.bytes.data() + y * image.bytes_per_row + x * 4;
        return px[0] == 0x40 && px[1] == 0xc0 && px[2] == 0x20;  // blue, green, red of 20c040
    }
    void TearDown() override {
        client.reset();
        monitor.reset();
        // GNOME removes a monitor a little after its session stops; a window
        // of the next test could otherwise go full screen on this one, which
        // has the same size, just before it disappears.
        EXPECT_TRUE(eventually([&] { return gnome_monitors().size() == 1; }));
    }
    std::string joined() {
        std::string all;
        if (client)
            for (auto& l : client->lines()) all += l + "; ";
        return all;
    }

    std::unique_ptr<platform::VirtualMonitor> monitor;
    std::shared_ptr<platform::Events> input;
    std::unique_ptr<TestClient> client;
};

TEST_P(MutterWindowTest, TheFirstTypedCharacterOfASessionArrives) {
    input->post_text(u"q");
    EXPECT_TRUE(eventually([&] { return client->has("key-press 71 71"); })) << joined();
}

TEST_P(MutterWindowTest, ThePictureTheWindowDrawsArrivesInFrames) {
    auto capturer = monitor->open_capturer();
    ASSERT_TRUE(capturer);
    auto image = capturer->capture();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 800u);
    EXPECT_EQ(image->height, 600u);
    EXPECT_GE(image->bytes_per_row, 800u * 4);
    EXPECT_TRUE(shows_window(*image, 400, 300));

    // Frames come only when the picture changes: a change must still arrive.
    input->post_mouse(platform::MouseAction::left_down, {600, 400});
    input->post_mouse(platform::MouseAction::left_up, {600, 400});
    auto white_at = [](const platform::ImageView& image, std::uint32_t x, std::uint32_t y) {
        const auto* px = image.bytes.data() + y * image.bytes_per_row + x * 4;
        return px[0] == 0xff && px[1] == 0xff && px[2] == 0xff;
    };
    // A new picture is one to compare: the capturer cannot tell where it
    // changed, and must not say that nothing did.
    bool compared = false;
    EXPECT_TRUE(eventually([&] {
        if (!capturer->damage()) compared = true;
        image = capturer->capture();
        return compared && image && white_at(*image, 610, 410) && shows_window(*image, 590, 410);
    })) << "the window's change never reached the frames";
}

TEST_P(MutterWindowTest, TapDragAndRightClickReachTheWindowAtTheirPoints) {
    input->post_mouse(platform::MouseAction::move, {100, 50});
    input->post_mouse(platform::MouseAction::left_down, {100, 50});
    input->post_mouse(platform::MouseAction::drag, {150, 80});
    input->post_mouse(platform::MouseAction::left_up, {150, 80});
    input->post_mouse(platform::MouseAction::right_down, {300, 200});
    input->post_mouse(platform::MouseAction::right_up, {300, 200});
    const std::vector<std::string> expected{"press 1 100 50", "release 1 150 80", "press 3 300 200",
                                            "release 3 300 200"};
    EXPECT_TRUE(eventually([&] { return client->lines_of({"press", "release"}) == expected; })) << joined();
    EXPECT_TRUE(client->has("motion 150 80")) << "the drag did not move the pointer: " << joined();
}

TEST_P(MutterWindowTest, ScrollsReachTheWindowInTheirDirections) {
    input->post_mouse(platform::MouseAction::move, {400, 300});
    struct Case {
        std::int32_t dx, dy;
        const char* seen;
        const char* direction;
    };
    // GTK widgets scroll by the smooth deltas (GTK 3's discrete horizontal
    // direction is mirrored on Wayland); the first case is the session's first
    // scroll. An X11 client's first notch on an axis only sets XInput's
    // starting value (a zero smooth delta) and scrolls by its wheel button.
    const bool x11 = std::string(GetParam()) == "x11";
    for (auto c : {Case{0, 53, "scroll smooth 0.0 1.0", "scroll down"},
                   Case{0, -53, "scroll smooth 0.0 -1.0", "scroll up"},
                   Case{53, 0, "scroll smooth 1.0 0.0", "scroll right"},
                   Case{-53, 0, "scroll smooth -1.0 0.0", "scroll left"}}) {
        client->clear();
        input->post_scroll(c.dx, c.dy);
        EXPECT_TRUE(eventually([&] { return client->has(c.seen) || (x11 && client->has(c.direction)); }))
            << c.seen << ": " << joined();
    }
    client->clear();
    input->post_scroll(0, 2 * 53);
    EXPECT_TRUE(eventually([&] { return client->lines_of({"scroll smooth"}).size() == 2; })) << joined();
    client->clear();
    input->post_scroll(0, 20);  // less than a notch: nothing yet
    input->post_scroll(0, 33);  // with the rest, one notch
    EXPECT_TRUE(eventually([&] { return client->lines_of({"scroll smooth"}).size() == 1; })) << joined();
    EXPECT_TRUE(client->has("scroll smooth 0.0 1.0")) << joined();
}

TEST_P(MutterWindowTest, NamedKeysAndUnicodeTextReachTheWindow) {
    input->post_key(platform::NamedKey::backspace, true);
    input->post_key(platform::NamedKey::backspace, false);
    EXPECT_TRUE(eventually([&] { return client->has("key-press 8 ff08") && client->has("key-release 8 ff08"); }))
        << joined();

    // What a text field would show: the text GTK's input method commits.
    struct Case {
        std::u16string text;
        const char* seen;
    };
    for (const auto& c : {Case{u"a", "commit 61"}, Case{u"A!", "commit 41"}, Case{u"\u00e9", "commit e9"},
                          Case{u"\u20ac", "commit 20ac"}, Case{u"\u0416", "commit 416"},
                          Case{u"\U0001F600", "commit 1f600"}}) {
        client->clear();
        input->post_text(c.text);
        EXPECT_TRUE(eventually([&] { return client->has(c.seen); }, 5s)) << c.seen << ": " << joined();
    }
    client->clear();
    input->post_text(u"x\u00e9y\nz");
    const std::vector<std::string> typed{"commit 78", "commit e9", "commit 79", "commit 7a"};
    EXPECT_TRUE(eventually([&] { return client->lines_of({"commit"}) == typed; }, 5s)) << joined();
    EXPECT_TRUE(client->has("key-press d ff0d")) << "the line feed was not Return: " << joined();
}

TEST_P(MutterWindowTest, ThePointerReadFromTheStreamFollowsTheInput) {
    auto capturer = monitor->open_capturer();
    for (auto at : {platform::Point{200, 120}, platform::Point{640, 480}}) {
        input->post_mouse(platform::MouseAction::move, at);
        EXPECT_TRUE(eventually([&] {
            capturer->capture();
            return capturer->pointer() == at;
        })) << at.x << "," << at.y << " read " << (capturer->pointer() ? capturer->pointer()->x : -1) << ","
            << (capturer->pointer() ? capturer->pointer()->y : -1);
    }
}

TEST_P(MutterWindowTest, ThePointersImageComesFromTheStream) {
    auto capturer = monitor->open_capturer();
    // The pointer moving over the window, as a hand on a tablet does.
    std::shared_ptr<const platform::PointerShape> shape;
    int step = 0;
    ASSERT_TRUE(eventually([&] {
        if (step++ % 20 == 0) input->post_mouse(platform::MouseAction::move, {300.0 + step % 40, 200});
        capturer->capture();
        return (shape = capturer->pointer_shape()) != nullptr;
    })) << "no pointer image";
    EXPECT_GT(shape->width, 0u);
    EXPECT_LE(shape->width, 256u);
    EXPECT_LE(shape->height, 256u);
    EXPECT_LT(shape->hot_x, shape->width);
    EXPECT_LT(shape->hot_y, shape->height);
    ASSERT_EQ(shape->rgba.size(), std::size_t(shape->width) * shape->height * 4);
    std::size_t opaque = 0, clear = 0;
    for (std::size_t i = 3; i < shape->rgba.size(); i += 4) {
        opaque += shape->rgba[i] == 255;
        clear += shape->rgba[i] == 0;
    }
    // An arrow: some of it drawn, most of its square see-through.
    EXPECT_GT(opaque, 20u);
    EXPECT_GT(clear, shape->rgba.size() / 4 / 2);
}

INSTANTIATE_TEST_SUITE_P(WaylandAndXwayland, MutterWindowTest, ::testing::Values("wayland", "x11"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vantrel
