// The window's command bridge as the control panel meets it: a page in the real
// WebKit view calls the application's commands and listens for its events.
#include <gtk/gtk.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../fixture_session.hpp"
#include "gtk_window_shell.hpp"
#include "main/app_state.hpp"
#include "main/dispatch.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Settles each call and reports what the page saw through a command of the test's own.
constexpr std::string_view page = R"html(<!doctype html>
<meta charset="utf-8"><title>bridge</title>
<script>
(async () => {
  const bridge = window.__vantrel;
  const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
  const cyclic = {};
  cyclic.self = cyclic;
  const seen = {
    unknown: await settle(bridge.invoke('no_such_command', {})),
    missing: await settle(bridge.invoke('connect_display', {})),
    notText: await settle(bridge.invoke('connect_display',
      { mode: 'extend', quality: 5, audio: 'off', resolution: 'native' })),
    notObject: await settle(bridge.invoke('get_status', [1, 2])),
    notJson: await settle(bridge.invoke('get_status', cyclic)),
    status: await settle(bridge.invoke('get_status')),
    raw: await settle(window.webkit.messageHandlers.vantrel.postMessage(42)),
    frozen: Object.isFrozen(bridge),
    system: bridge.system,
  };
  const unlisten = await bridge.listen('clients', (e) => bridge.invoke('test_event', { payload: e.payload }));
  seen.unlisten = typeof unlisten;
  await bridge.invoke('test_report', seen);
})();
</script>
)html";

// The window runs where the fixture put a desktop: the test X server, or with
// VANTREL_MUTTER_ENV_FILE the headless GNOME session as a Wayland client.
std::string join_fixture_desktop() {
    if (std::getenv("VANTREL_MUTTER_ENV_FILE")) {
        fixture_session::join("VANTREL_MUTTER_ENV_FILE", "mutter");
        ::setenv("GDK_BACKEND", "wayland", 1);
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return wayland ? wayland : "";
    }
    const char* file = std::getenv("VANTREL_X_DISPLAY_FILE");
    std::string display;
    if (file) std::ifstream(file) >> display;
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    return display;
}

gboolean quit_main_loop(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// What reached the native side, in order, as the worker thread saw it.
struct Calls {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::optional<boost::json::value> report;
    std::vector<boost::json::value> events;
};

TEST(GtkWindowBridge, CommandsAnswerAndEventsReachThePage) {
    ASSERT_FALSE(join_fixture_desktop().empty()) << "the desktop's fixture did not start";

    AppState state;
    AppServices services;  // only refusals and the status are asked for: no platform service is touched
    auto app_commands = make_command_handler(state, services);
    auto shell = linux_gtk::make_gtk_window_shell();
    Calls calls;
    std::thread emitter;

    auto commands = [&](std::string_view name, std::string_view args) -> std::expected<std::string, std::string> {
        {
            std::lock_guard lock(calls.mutex);
            calls.names.emplace_back(name);
        }
        if (name == "test_report") {
            {
                std::lock_guard lock(calls.mutex);
                calls.report = boost::json::parse(args);
            }
            // Events come from threads of the session, never from the main loop.
            emitter = std::thread([&] { shell->emit("clients", "2"); });
            return std::string("null");
        }
        if (name == "test_event") {
            std::lock_guard lock(calls.mutex);
            calls.events.push_back(boost::json::parse(args));
            g_idle_add(quit_main_loop, nullptr);
            return std::string("null");
        }
        return app_commands(name, args);
    };

    // A page that never reports must not hang the run.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        std::unique_lock lock(calls.mutex);
        if (!calls.changed.wait_for(lock, 120s, [&] { return finished.load(); })) g_idle_add(quit_main_loop, nullptr);
    });

    platform::WindowConfig config;
    config.title = "bridge test";
    config.width = 320;
    config.height = 240;
    config.entry = "index.html";
    config.host_system = "linux";
    config.assets.emplace("index.html", platform::WindowConfig::Asset{"text/html", page, false});
    auto ran = shell->run(config, commands);
    {
        std::lock_guard lock(calls.mutex);
        finished = true;
    }
    calls.changed.notify_all();
    watchdog.join();
    if (emitter.joinable()) emitter.join();

    ASSERT_TRUE(ran) << ran.error();
    std::lock_guard lock(calls.mutex);
    ASSERT_TRUE(calls.report) << "the page never reported";
    const auto& seen = calls.report->as_object();
    auto error_of = [&](const char* key) -> std::string {
        const auto* entry = seen.if_contains(key);
        if (!entry || !entry->is_object() || !entry->as_object().contains("error")) return "(no error)";
        const auto& error = entry->as_object().at("error");
        return error.is_string() ? std::string(error.as_string()) : boost::json::serialize(error);
    };
    EXPECT_EQ(error_of("unknown"), "unknown command: no_such_command");
    EXPECT_EQ(error_of("missing"), "invalid arguments for connect_display: missing \"mode\"");
    EXPECT_EQ(error_of("notText"), "invalid arguments for connect_display: \"quality\" must be a string");
    EXPECT_EQ(error_of("notObject"), "invalid arguments for get_status: not a JSON object");
    EXPECT_TRUE(error_of("notJson").starts_with("arguments are not JSON: ")) << error_of("notJson");
    EXPECT_EQ(boost::json::serialize(seen.at("status")),
              R"({"value":{"connected":false,"clients":0,"url":null}})");
    // A message the bridge script would never post is answered without reaching a command.
    EXPECT_EQ(boost::json::serialize(seen.at("raw")), R"({"value":"{\"ok\":false,\"error\":\"malformed bridge message\"}"})");
    EXPECT_EQ(seen.at("frozen"), true);
    // The page learns the system the window was told, to word its hints.
    EXPECT_EQ(seen.at("system"), "linux");
    EXPECT_EQ(seen.at("unlisten"), "function");

    // Nothing the page could not name ran: no connect got past its arguments,
    // and the cyclic arguments never left the page.
    EXPECT_EQ(calls.names, (std::vector<std::string>{"no_such_command", "connect_display", "connect_display",
                                                     "get_status", "get_status", "test_report", "test_event"}));
    EXPECT_FALSE(state.session.has_value());
    ASSERT_EQ(calls.events.size(), 1u);
    EXPECT_EQ(boost::json::serialize(calls.events[0]), R"({"payload":2})");
}

}  // namespace
}  // namespace vantrel
