// GNOME's input against a remote desktop session of the test's own on a
// private bus: the first motion is sent again until the stream shows the
// pointer on the monitor, and only the first.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mutter_test_support.hpp"
#include "platform/linux/mutter/mutter_input.hpp"

namespace vantrel::platform::mutter {
namespace {

using namespace std::chrono_literals;
using mutter_test::eventually;

// Object path where the recording object is registered; session() hands the same path to
// MutterInput, so its calls land on that object rather than failing as unknown.
constexpr const char* session_path = "/org/gnome/Mutter/RemoteDesktop/Session/test";
// Declares only the two methods the recorder answers; their argument types, (sdd) and (ib), decide
// how on_call prints them and so the exact strings at the motion and button constants below.
constexpr const char* session_xml = R"(<node>
  <interface name="org.gnome.Mutter.RemoteDesktop.Session">
    <method name="NotifyPointerMotionAbsolute">
      <arg type="s" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/>
    </method>
    <method name="NotifyPointerButton">
      <arg type="i" direction="in"/><arg type="b" direction="in"/>
    </method>
  </interface>
</node>)";

// A private session bus with GNOME's remote desktop name on it, whose
// session object writes down every call it gets, in order.
class RecordingSession {
public:
    // Brings up a private bus and serves it from a thread of its own with its own GLib context and
    // loop, so calls to the session object are answered while the test thread blocks in
    // eventually.
    RecordingSession() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        address_ = g_test_dbus_get_bus_address(bus_);
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // Set once serve returns, whether it owned the name or gave up with a failure, so the wait
        // below ends in either case.
        std::atomic<bool> ready{false};
        thread_ = std::thread([this, &ready] {
            // Made the thread's default before serve, so the connection opened there dispatches
            // on_call in this context, which loop_ runs; under the global default context nothing
            // would run the calls.
            g_main_context_push_thread_default(context_);
            serve();
            ready = true;
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        eventually([&] { return ready.load(); });
    }
    // The loop is stopped and its thread joined first, so no on_call can run while the connection
    // is closed and the node info freed; the bus goes down last, after the connection is closed.
    ~RecordingSession() {
        g_main_loop_quit(loop_);
        thread_.join();
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        if (info_) g_dbus_node_info_unref(info_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    // The stream path here is the first argument of every recorded motion, which is why the motion
    // constants below name it.
    std::shared_ptr<MutterSession> session() {
        auto s = std::make_shared<MutterSession>();
        s->bus = std::make_shared<MutterBus>(address_);
        // Input goes on the connection the monitor's making opened.
        auto opened = s->bus->connection();
        // EXPECT rather than ASSERT, since this function returns a value; the session is still
        // handed out after a failed connect.
        EXPECT_TRUE(opened) << opened.error();
        s->session = session_path;
        s->stream = "/org/gnome/Mutter/ScreenCast/Stream/test";
        return s;
    }
    // Returns a copy under the lock, so the test can search it while on_call keeps appending on
    // the loop thread.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Runs on the loop thread: connects as a message bus client so it can hold a name, registers
    // the recorder, then requests remote_desktop_name so MutterInput's calls reach this process.
    // Each failure is reported and ends serving.
    void serve() {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) {
            ADD_FAILURE() << "no private bus: " << (error ? error->message : "?");
            g_clear_error(&error);
            return;
        }
        info_ = g_dbus_node_info_new_for_xml(session_xml, nullptr);
        // Static because GLib keeps the table's address for as long as the object is registered;
        // only method calls are handled.
        static const GDBusInterfaceVTable vtable{&RecordingSession::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection_, session_path, info_->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        // A synchronous call with a 5000 ms limit; the reply must be unreffed once it has been
        // checked.
        GVariant* owned = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", remote_desktop_name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!owned) {
            ADD_FAILURE() << "cannot own GNOME's name: " << (error ? error->message : "?");
            g_clear_error(&error);
            return;
        }
        g_variant_unref(owned);
    }
    // Records "method params", with params printed without type annotations, e.g.
    // "NotifyPointerButton (272, true)", and answers with an empty reply so the caller's call
    // completes.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        gchar* text = g_variant_print(parameters, FALSE);
        {
            auto* session = static_cast<RecordingSession*>(self);
            std::lock_guard lock(session->mutex_);
            session->calls_.push_back(std::string(method) + " " + text);
        }
        g_free(text);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GTestDBus* bus_ = nullptr;
    std::string address_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    std::thread thread_;
    // Guards only calls_, written on the loop thread and read on the test thread.
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The point {10, 20} of left_down, printed as doubles since the method takes d arguments.
constexpr const char* motion_to_tap = "NotifyPointerMotionAbsolute ('/org/gnome/Mutter/ScreenCast/Stream/test', 10.0, 20.0)";
constexpr const char* motion_on = "NotifyPointerMotionAbsolute ('/org/gnome/Mutter/ScreenCast/Stream/test', 30.0, 40.0)";
constexpr const char* left_down = "NotifyPointerButton (272, true)";

std::size_t count(const std::vector<std::string>& calls, const std::string& call) {
    return std::size_t(std::count(calls.begin(), calls.end(), call));
}

// When the stream shows the pointer on the monitor: at once, after GNOME
// dropped the first motions, or never.
TEST(MutterInputFirstMotion, IsSentAgainUntilTheStreamShowsThePointerAndNeverBlocksLaterInput) {
    // pointer_after is how long after start the check given to MutterInput starts saying yes; 1h
    // means never within the test. resent tells whether the tap's motion must show more than once
    // before the button.
    struct Case {
        const char* name;
        std::chrono::milliseconds pointer_after;  // when the stream shows the pointer
        bool resent;
    };
    for (const auto c : {Case{"shown at once", 0ms, false}, Case{"shown after GNOME dropped motions", 700ms, true},
                         Case{"never shown", 1h, true}}) {
        SCOPED_TRACE(c.name);
        // A fresh bus and recorder for each case, so calls left from an earlier case are not
        // counted.
        RecordingSession gnome;
        const auto start = std::chrono::steady_clock::now();
        // The check captures start and c by reference; the never case only passes if the button
        // still comes within eventually's 15 s.
        MutterInput input(gnome.session(),
                          [&] { return std::chrono::steady_clock::now() - start >= c.pointer_after; }, 1500ms);
        input.post_mouse(MouseAction::left_down, {10, 20});
        input.post_mouse(MouseAction::move, {30, 40});
        // The move is posted after the button, so once it is recorded everything before it is in
        // calls.
        ASSERT_TRUE(eventually([&] { return count(gnome.calls(), motion_on) == 1; })) << ::testing::PrintToString(gnome.calls());
        const auto calls = gnome.calls();
        // The button goes only after the motion that put the pointer there.
        const auto button = std::find(calls.begin(), calls.end(), left_down);
        ASSERT_NE(button, calls.end());
        // Case "shown at once": the check is true from the start, the tap's motion is sent once,
        // count 1 is not above 1, matching resent false.
        EXPECT_EQ(std::count(calls.begin(), button, motion_to_tap) > 1, c.resent) << ::testing::PrintToString(calls);
        // No tap motion may follow the button: resending ends before the button goes.
        EXPECT_EQ(std::count(button, calls.end(), motion_to_tap), 0) << ::testing::PrintToString(calls);
        // Later motion is sent once, however the first one went.
        input.post_mouse(MouseAction::move, {30, 40});
        EXPECT_TRUE(eventually([&] { return count(gnome.calls(), motion_on) == 2; }));
        // Gives a late resend of the second move time to show up before the count is checked
        // again.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(count(gnome.calls(), motion_on), 2u) << ::testing::PrintToString(gnome.calls());
    }
}

// Without a stream to ask, every motion is sent once.
TEST(MutterInputFirstMotion, WithoutAStreamToAskNothingIsSentTwice) {
    RecordingSession gnome;
    MutterInput input(gnome.session());
    input.post_mouse(MouseAction::left_down, {10, 20});
    ASSERT_TRUE(eventually([&] { return count(gnome.calls(), left_down) == 1; }));
    // Leaves time for a repeated motion, which would break the exact sequence below.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(gnome.calls(), (std::vector<std::string>{motion_to_tap, left_down}));
}

}  // namespace
}  // namespace vantrel::platform::mutter
