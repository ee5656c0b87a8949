// Start-up with a recording window shell: the window's fixed configuration,
// the built-in panel served uncompressed as on disk, the commands reachable
// through the handler, and the message when the window cannot be built.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

platform::Platform fake_platform() {
    platform::Platform p;
    p.screen = std::make_shared<fakes::FakeScreen>();
    p.monitors = std::make_shared<fakes::FakeVirtualMonitors>();
    p.events = std::make_shared<fakes::FakeEvents>();
    p.audio = std::make_shared<fakes::FakeSystemAudio>();
    p.mdns = std::make_shared<fakes::FakeMdns>();
    p.interfaces = std::make_shared<fakes::FakeNetworkInterfaces>();
    return p;
}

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
        EXPECT_TRUE(asset.gzip);
        auto inflated = linux_gtk::gunzip(asset.bytes);
        ASSERT_TRUE(inflated) << inflated.error();
        EXPECT_EQ(*inflated, file(std::string(VANTREL_SOURCE_DIR) + "/web/panel/" + path));
        EXPECT_LT(asset.bytes.size(), inflated->size()) << path;
    }
}

TEST(Startup, CommandsReachTheSessionThroughTheShell) {
    auto shell = std::make_shared<fakes::FakeWindowShell>();
    // The fake returns at once; run_app then ends the session it found open.
    ASSERT_EQ(run_app(fake_platform(), shell), 0);
    ASSERT_TRUE(shell->commands);
    ASSERT_TRUE(shell->config);
    EXPECT_EQ(shell->config->title, "Vantrel");
}

TEST(Startup, ThePanelIsToldThePlatformsSystem) {
    for (const std::string system : {"macos", "linux"}) {
        auto platform = fake_platform();
        platform.wording.system = system;
        auto shell = std::make_shared<fakes::FakeWindowShell>();
        ASSERT_EQ(run_app(std::move(platform), shell), 0);
        ASSERT_TRUE(shell->config);
        EXPECT_EQ(shell->config->host_system, system);
    }
}

TEST(Startup, AWindowThatCannotBeBuiltStopsTheProcessWithTheReason) {
    auto shell = std::make_shared<fakes::FakeWindowShell>();
    shell->fail = "cannot open the display";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_app(fake_platform(), shell), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error while running Vantrel: cannot open the display\n");
}

TEST(Gunzip, CorruptAndTruncatedDataAreRefused) {
    EXPECT_FALSE(linux_gtk::gunzip("not gzip at all"));
    const auto asset = main_window_config().assets.at("panel.js");
    EXPECT_FALSE(linux_gtk::gunzip(asset.bytes.substr(0, asset.bytes.size() / 2)));
}

}  // namespace
}  // namespace vantrel
