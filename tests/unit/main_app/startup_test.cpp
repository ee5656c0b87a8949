// Start-up with a recording window shell: the window's fixed configuration,
// the built-in panel served uncompressed as on disk, the commands reachable
// through the handler, and the message when the window cannot be built.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fake_events.hpp"
#include "fake_mdns.hpp"
#include "fake_network_interfaces.hpp"
#include "fake_screen.hpp"
#include "fake_system_audio.hpp"
#include "fake_virtual_monitors.hpp"
#include "fake_window_shell.hpp"
#include "gunzip.hpp"
#include "main/startup.hpp"

namespace vantrel {
namespace {

// Assembles a Platform entirely from fakes; the monitor fake is given the same screen instance the
// platform holds.
platform::Platform fake_platform(std::shared_ptr<fakes::FakeWindowShell> shell) {
    platform::Platform p;
    auto screen = std::make_shared<fakes::FakeScreen>();
    p.screen = screen;
    p.monitors = std::make_shared<fakes::FakeVirtualMonitors>(screen);
    p.shell = std::move(shell);
    p.audio = std::make_shared<fakes::FakeSystemAudio>();
    p.mdns = std::make_shared<fakes::FakeMdns>();
    p.interfaces = std::make_shared<fakes::FakeNetworkInterfaces>();
    return p;
}

// Reads a whole file as bytes; a missing file yields an empty string.
std::string file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Startup, TheWindowIsFixedAndServesThePanelAsWritten) {
    const auto config = main_window_config();
    EXPECT_EQ(config.title, "Vantrel");
    EXPECT_EQ(config.width, 560);
    EXPECT_EQ(config.height, 640);
    EXPECT_FALSE(config.resizable);
    EXPECT_EQ(config.entry, "index.html");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"index.html", "text/html"}, {"panel.js", "text/javascript"}, {"panel.css", "text/css"}};
    ASSERT_EQ(config.assets.size(), expected.size());
    for (const auto& [path, type] : expected) {
        const auto& asset = config.assets.at(path);
        EXPECT_EQ(asset.content_type, type);
        // Each asset is held gzip-compressed, and inflating it must reproduce the source file
        // under web/panel byte for byte.
        EXPECT_TRUE(asset.gzip);
        auto inflated = linux_gtk::gunzip(asset.bytes);
        ASSERT_TRUE(inflated) << inflated.error();
        EXPECT_EQ(*inflated, file(std::string(VANTREL_SOURCE_DIR) + "/web/panel/" + path));
        // Compression must actually make each file smaller.
        EXPECT_LT(asset.bytes.size(), inflated->size()) << path;
    }
}

TEST(Startup, CommandsReachTheSessionThroughTheShellAndClosingEndsIt) {
    auto shell = std::make_shared<fakes::FakeWindowShell>();
    auto platform = fake_platform(shell);
    auto mdns = std::static_pointer_cast<fakes::FakeMdns>(platform.mdns);
    int exit_code = -1;
    // run_app blocks until the window closes, so it runs on its own thread while the test drives
    // the shell. wait_until_open keeps invoke from running before the window exists.
    std::thread app([&] { exit_code = run_app(platform); });
    ASSERT_TRUE(shell->wait_until_open());
    EXPECT_EQ(shell->config->title, "Vantrel");
    auto info = shell->invoke(
        "connect_display", R"({"mode":"wifi","quality":"medium","audio":"off","resolution":"retina"})");
    ASSERT_TRUE(info) << info.error();
    // Connecting advertises the session over mDNS exactly once.
    EXPECT_EQ(mdns->advertised().size(), 1u);
    // The window closes with the session open: the app ends it on the way out.
    shell->close();
    app.join();
    EXPECT_EQ(exit_code, 0);
    // An empty list after join shows the advertisement was withdrawn before run_app returned.
    EXPECT_TRUE(mdns->advertised().empty());
}

TEST(Startup, ThePanelIsToldThePlatformsSystem) {
    for (const std::string system : {"macos", "linux"}) {
        auto shell = std::make_shared<fakes::FakeWindowShell>();
        // The shell reports itself closed at once, so run_app returns on this thread after handing
        // over the window config.
        shell->closed_at_start = true;
        auto platform = fake_platform(shell);
        platform.wording.system = system;
        ASSERT_EQ(run_app(std::move(platform)), 0);
        ASSERT_TRUE(shell->config);
        // wording.system reaches the panel unchanged as host_system.
        EXPECT_EQ(shell->config->host_system, system);
    }
}

TEST(Startup, AWindowThatCannotBeBuiltStopsTheProcessWithTheReason) {
    auto shell = std::make_shared<fakes::FakeWindowShell>();
    // A non-empty fail text makes building the window fail with that reason.
    shell->fail = "cannot open the display";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_app(fake_platform(shell)), 1);
    // The reason is printed after a fixed prefix, and run_app returns 1.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error while running Vantrel: cannot open the display\n");
}

TEST(Gunzip, CorruptAndTruncatedDataAreRefused) {
    EXPECT_FALSE(linux_gtk::gunzip("not gzip at all"));
    const auto asset = main_window_config().assets.at("panel.js");
    // Half of a valid stream must also fail, so a truncated stream is refused rather than returned
    // as partial output.
    EXPECT_FALSE(linux_gtk::gunzip(asset.bytes.substr(0, asset.bytes.size() / 2)));
}

}  // namespace
}  // namespace vantrel
