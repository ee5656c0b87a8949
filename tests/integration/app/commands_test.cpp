// The session commands over the real server, through the command handler as
// the window calls them, with fake platform services and loopback clients.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>
#include "main/address.hpp"
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../server/client.hpp"
#include "fake_event_sink.hpp"
#include "fake_events.hpp"
#include "fake_mdns.hpp"
#include "fake_network_interfaces.hpp"
#include "fake_screen.hpp"
#include "fake_system_audio.hpp"
#include "fake_virtual_monitors.hpp"
#include "main/commands.hpp"
#include "main/dispatch.hpp"
#include "main/runtime.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::free_port;
using testing::http;
using testing::port_accepts;
using testing::wait_until_accepting;

// Standard error of the whole process redirected to a file while it lives, so
// that lines written by server tasks on other threads can be awaited.
class StderrCapture {
public:
    // Flushes stdio first so output already buffered goes to the real standard error, not the
    // file. mkstemp fills in the XXXXXX of the template in place and opens the file, so name holds
    // the real path afterwards. The original descriptor 2 is duplicated before dup2 points
    // descriptor 2 at the file, which is what lets the destructor put it back.
    StderrCapture() {
        std::fflush(stderr);
        char name[] = "/tmp/vantrel-stderr-XXXXXX";
        fd_ = ::mkstemp(name);
        path_ = name;
        saved_ = ::dup(2);
        ::dup2(fd_, 2);
    }
    // Flushing before the restore makes lines still buffered land in the file rather than on the
    // restored stream. The file is then closed and unlinked, so each capture leaves nothing
    // behind.
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // Re-reads the whole file on every call, so the text grows with everything written to
    // descriptor 2 since construction, from any thread. The flush pushes this thread's buffered
    // stdio output into the file before it is read.
    std::string text() const {
        std::fflush(stderr);
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Polls the file every 20 ms until the needle appears, returning false once the timeout
    // passes. With the default 20 s that is at most about a thousand reads. This is needed because
    // server tasks write asynchronously, after the command has already returned.
    bool wait_for(std::string_view needle, std::chrono::milliseconds timeout = 20s) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (text().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    // fd_ is the temporary file; saved_ is the original standard error, restored and closed in the
    // destructor.
    int fd_ = -1, saved_ = -1;
    std::string path_;
};

// The fixed port is shared with every other test run on this machine.
class FixedPortLock {
public:
    // The flock is exclusive and blocks until any other holder of the same lock file lets go, so
    // runs that bind the fixed port take turns. Closing the only descriptor in the destructor
    // releases the lock. O_CLOEXEC keeps spawned processes from inheriting it.
    FixedPortLock() : fd_(::open("/tmp/vantrel-port-47788.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        ::flock(fd_, LOCK_EX);
    }
    ~FixedPortLock() { ::close(fd_); }

private:
    int fd_;
};

// Each test gets a fresh real runtime, app state and command handler over fake platform services.
// It calls commands exactly as the window's page would.
class CommandsTest : public ::testing::Test {
protected:
    // The platform is filled in before it is handed to the services, and the services are complete
    // before the handler is made from them. free_port gives each test its own port; only the
    // taken-port test switches to the fixed server port.
    CommandsTest() {
        platform.screen = screen;
        platform.monitors = monitors;
        platform.audio = audio;
        platform.mdns = mdns;
        platform.interfaces = interfaces;
        state.discovery = Discovery::start(*mdns);
        services.platform = platform;
        services.app = sink;
        services.executor = runtime.executor();
        services.port = free_port();
        commands = make_command_handler(state, services);
    }
    // Ends any session a test left open before the members it uses are destroyed, since the
    // destructor body runs before member destruction.
    ~CommandsTest() override { disconnect_display(state); }

    // A command's error text is passed through unchanged. On success the answer is parsed as JSON,
    // and boost::json::parse throws if the answer is not valid JSON.
    std::expected<boost::json::value, std::string> invoke(std::string_view name, std::string_view args = "{}") {
        auto answer = commands(name, args);
        if (!answer) return std::unexpected(answer.error());
        return boost::json::parse(*answer);
    }
    // EXPECT rather than ASSERT because gtest's ASSERT cannot return a value from a non-void
    // function. On failure an empty object comes back, so the caller's later lookups fail loudly.
    boost::json::object connect(std::string_view audio = "both", std::string_view resolution = "retina") {
        auto args = boost::json::serialize(boost::json::object{
            {"mode", "wifi"}, {"quality", "medium"}, {"audio", audio}, {"resolution", resolution}});
        auto answer = invoke("connect_display", args);
        EXPECT_TRUE(answer.has_value()) << answer.error();
        return answer ? answer->as_object() : boost::json::object{};
    }
    // Takes the 24 characters after "?t=". For example, ".../?t=<24 characters>&res=std" yields
    // only those 24 characters, without the "&res=std" suffix.
    static std::string token_of(const boost::json::object& info) {
        std::string url(info.at("url").as_string());
        return url.substr(url.find("?t=") + 3, 24);
    }
    std::uint16_t port() const { return services.port; }

    // The fakes are declared before the runtime, state and services, so they are destroyed after
    // everything that uses them.
    std::shared_ptr<fakes::FakeScreen> screen = std::make_shared<fakes::FakeScreen>();
    std::shared_ptr<fakes::FakeEvents> events = std::make_shared<fakes::FakeEvents>();
    // The monitors share the fixture's screen and events, so a monitor's pictures and posted input
    // are what the test reads back through screen and events.
    std::shared_ptr<fakes::FakeVirtualMonitors> monitors = std::make_shared<fakes::FakeVirtualMonitors>(screen, events);
    std::shared_ptr<fakes::FakeSystemAudio> audio = std::make_shared<fakes::FakeSystemAudio>();
    std::shared_ptr<fakes::FakeMdns> mdns = std::make_shared<fakes::FakeMdns>();
    // A loopback interface plus one LAN address; the URL checked in the first test names the LAN
    // address.
    std::shared_ptr<fakes::FakeNetworkInterfaces> interfaces = std::make_shared<fakes::FakeNetworkInterfaces>(
        std::vector<platform::InterfaceAddress>{{"lo", "127.0.0.1", true, true}, {"eth0", "192.168.1.20", true, false}});
    std::shared_ptr<fakes::FakeEventSink> sink = std::make_shared<fakes::FakeEventSink>();
    platform::Platform platform;
    Runtime runtime;
    AppState state;
    AppServices services;
    platform::CommandHandler commands;
};

TEST_F(CommandsTest, ConnectAnswersTheSessionAndServesItsToken) {
    auto info = connect("both", "standard");
    std::vector<std::string> keys;
    for (auto& kv : info) keys.emplace_back(kv.key());
    // Keys are compared in order, which is possible because boost::json::object keeps insertion
    // order.
    EXPECT_EQ(keys, (std::vector<std::string>{"url", "qr_svg", "pin", "audio_ok"}));
    const std::string url(info.at("url").as_string());
    // The URL and the advertisement name the port the server listens on.
    EXPECT_TRUE(url.starts_with("http://192.168.1.20:" + std::to_string(port()) + "/?t=")) << url;
    // The "standard" resolution asked for shows up in the URL as "&res=std".
    EXPECT_TRUE(url.ends_with("&res=std")) << url;
    EXPECT_TRUE(info.at("qr_svg").as_string().starts_with("<?xml"));
    EXPECT_EQ(info.at("pin").as_string().size(), 6u);
    EXPECT_TRUE(info.at("audio_ok").as_bool());
    // Audio "both" starts capture once with mute_host false, so the host keeps playing sound.
    EXPECT_EQ(audio->starts(), std::vector<bool>{false});
    ASSERT_EQ(mdns->advertised().size(), 1u);
    EXPECT_EQ(mdns->advertised()[0].port, port());

    ASSERT_TRUE(wait_until_accepting(port()));
    EXPECT_EQ(http(port(), "GET", "/?t=" + token_of(info)).status, 200);
    // A well-formed token that is not the session's is redirected, not served.
    EXPECT_EQ(http(port(), "GET", "/?t=ABCDEFGHJKLMNPQRSTUVWXYZ").status, 303);

    auto status = invoke("get_status");
    ASSERT_TRUE(status);
    // The whole serialized status is compared, so both the field order and the absence of extra
    // fields are checked.
    EXPECT_EQ(boost::json::serialize(*status), "{\"connected\":true,\"clients\":0,\"url\":\"" + url + "\"}");
}

TEST_F(CommandsTest, SecondConnectIsRefusedAndTheFirstSessionStaysValid) {
    auto first = connect();
    ASSERT_TRUE(wait_until_accepting(port()));
    // The refused second call asks for other settings; the checks below show none of them took
    // effect.
    auto second = invoke("connect_display", R"({"mode":"wifi","quality":"high","audio":"off","resolution":"retina"})");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "already connected");

    EXPECT_EQ(invoke("get_status")->at("url").as_string(), first.at("url").as_string());
    EXPECT_EQ(http(port(), "GET", "/?t=" + token_of(first)).status, 200);
    const std::string pin(first.at("pin").as_string());
    // Posting the session's PIN as a form body redirects to the first session's own token page.
    auto paired = http(port(), "POST", "/pair", "Content-Type: application/x-www-form-urlencoded\r\n", "pin=" + pin);
    EXPECT_EQ(paired.status, 303);
    EXPECT_EQ(paired.header("location"), "/?t=" + token_of(first));
    // Audio was started once, so the refused call never reached audio start.
    EXPECT_EQ(audio->starts().size(), 1u);
}

// Both permission flags are false, so the single permission request is made and still refused.
TEST_F(CommandsTest, RefusedPermissionOpensNothing) {
    screen->allowed = false;
    screen->allowed_after_request = false;
    screen->refusal = "the X server :0 is XWayland (a Wayland session): an Xorg session is needed";
    // Capture starts before the call, because the platform's reason is written during connect.
    StderrCapture err;
    auto answer = invoke("connect_display", R"({"mode":"wifi","quality":"medium","audio":"both","resolution":"retina"})");
    ASSERT_FALSE(answer);
    // The panel's text is fixed; the platform's own reason is on standard error.
    EXPECT_EQ(answer.error(), "screen recording permission denied");
    EXPECT_EQ(err.text(), "screen capture unavailable: " + screen->refusal + "\n");
    EXPECT_EQ(screen->request_calls.load(), 1);
    EXPECT_FALSE(invoke("get_status")->at("connected").as_bool());
    EXPECT_TRUE(audio->starts().empty());
    EXPECT_TRUE(mdns->advertised().empty());
    // Without this wait, a server bound on another thread might not have bound yet, and the port
    // check below would prove nothing.
    std::this_thread::sleep_for(300ms);  // a server, had one been spawned, would have bound by now
    EXPECT_FALSE(port_accepts(port()));
}

// Screen capture is allowed and only input is refused; that alone must stop the whole session.
TEST_F(CommandsTest, RefusedInputPermissionOpensNothing) {
    // Capture is allowed but posted input would be dropped by the system.
    screen->input_allowed = false;
    StderrCapture err;
    auto answer = invoke("connect_display", R"({"mode":"wifi","quality":"medium","audio":"both","resolution":"retina"})");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "input permission denied");
    EXPECT_EQ(err.text(), "input unavailable: input refused by the test\n");
    EXPECT_FALSE(invoke("get_status")->at("connected").as_bool());
    EXPECT_TRUE(audio->starts().empty());
    EXPECT_TRUE(mdns->advertised().empty());
    std::this_thread::sleep_for(300ms);  // a server, had one been spawned, would have bound by now
    EXPECT_FALSE(port_accepts(port()));

    // Granted later (in System Settings), the next Connect works.
    screen->input_allowed = true;
    auto again = invoke("connect_display", R"({"mode":"wifi","quality":"medium","audio":"both","resolution":"retina"})");
    ASSERT_TRUE(again) << again.error();
    // Two checks show input permission is asked again on each connect, not remembered from the
    // refusal.
    EXPECT_EQ(screen->input_checks.load(), 2);
}

TEST_F(CommandsTest, PermissionGrantedOnRequestConnects) {
    screen->allowed = false;
    screen->allowed_after_request = true;
    // Preflight refuses, the request grants, and connect goes on as if permission had been there
    // all along.
    connect();
    EXPECT_TRUE(invoke("get_status")->at("connected").as_bool());
}

TEST_F(CommandsTest, AudioOffWritesNothingAndReportsNoAudio) {
    StderrCapture err;
    auto info = connect("off");
    ASSERT_TRUE(wait_until_accepting(port()));
    EXPECT_FALSE(info.at("audio_ok").as_bool());
    EXPECT_TRUE(audio->starts().empty());
    // Audio off writes nothing at all to standard error.
    EXPECT_EQ(err.text(), "");
}

TEST_F(CommandsTest, TabletAudioMutesTheHost) {
    auto info = connect("tablet");
    EXPECT_TRUE(info.at("audio_ok").as_bool());
    // "tablet" audio starts capture with mute_host true, so sound plays only on the tablet.
    EXPECT_EQ(audio->starts(), std::vector<bool>{true});
}

TEST_F(CommandsTest, FailingAudioWritesOneLineAndTheSessionGoesOn) {
    audio->fail_with("no monitor source");
    StderrCapture err;
    auto info = connect("both");
    ASSERT_TRUE(wait_until_accepting(port()));
    EXPECT_FALSE(info.at("audio_ok").as_bool());
    // Exactly one line, made of the fixed prefix and the audio error text; the page is still
    // served afterwards.
    EXPECT_EQ(err.text(), "audio capture unavailable: no monitor source\n");
    EXPECT_EQ(http(port(), "GET", "/?t=" + token_of(info)).status, 200);
}

// The lock is taken before binding, so another run using the fixed port waits for this test to
// finish.
TEST_F(CommandsTest, TakenPortLeavesTheSessionConnectedAndSaysWhy) {
    FixedPortLock lock;
    namespace asio = boost::asio;
    asio::io_context io;
    // The acceptor constructor opens, binds and listens, so the server's later bind on the same
    // port fails.
    asio::ip::tcp::acceptor squatter(io, {asio::ip::make_address_v4("0.0.0.0"), server::server_port});
    services.port = server::server_port;
    StderrCapture err;
    // Connect still answers with a URL because the bind happens later on the server task; its
    // failure is only seen on standard error.
    auto info = connect();
    EXPECT_FALSE(info.at("url").as_string().empty());
    EXPECT_TRUE(err.wait_for("server error: could not bind port 47788: "));
    auto status = invoke("get_status");
    EXPECT_TRUE(status->at("connected").as_bool());
    // Disconnects while the lock and the squatting acceptor are still alive, so no session
    // outlives them.
    disconnect_display(state);
}

TEST_F(CommandsTest, ReconnectBindsAgainWithNewSecrets) {
    auto first = connect();
    ASSERT_TRUE(wait_until_accepting(port()));
    ASSERT_TRUE(invoke("disconnect_display"));
    EXPECT_FALSE(invoke("get_status")->at("connected").as_bool());
    EXPECT_TRUE(mdns->advertised().empty());
    // The capture stream was destroyed: its destructor clears the fake's handler, which is what
    // running() reports.
    EXPECT_FALSE(audio->running());

    StderrCapture err;
    auto second = connect();
    ASSERT_TRUE(wait_until_accepting(port()));
    // Each connect makes a new token; the old token is redirected like any unknown one.
    EXPECT_NE(token_of(first), token_of(second));
    EXPECT_EQ(http(port(), "GET", "/?t=" + token_of(first)).status, 303);
    EXPECT_EQ(http(port(), "GET", "/?t=" + token_of(second)).status, 200);
    // No "server error" line means the second bind on the same port succeeded after the first
    // server let go.
    EXPECT_EQ(err.text().find("server error"), std::string::npos) << err.text();
}

TEST_F(CommandsTest, StatusCountsViewersAndDisconnectEndsThem) {
    auto info = connect("off");
    ASSERT_TRUE(wait_until_accepting(port()));
    const auto target = "/stream?t=" + token_of(info);
    testing::WsClient a(port(), target), b(port(), target);
    a.send_text(R"({"type":"hello","vw":1280,"vh":800})");
    b.send_text(R"({"type":"hello","vw":1280,"vh":800})");
    ASSERT_TRUE(sink->wait_for("clients", 2));
    // Both counted once their sockets are open.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls get_status for up to 10 s until both viewers are counted, since counting happens on
    // server threads.
    while (invoke("get_status")->at("clients").as_int64() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(invoke("get_status")->at("clients").as_int64(), 2);

    ASSERT_TRUE(invoke("disconnect_display"));
    EXPECT_EQ(monitors->live(), 0);
    // Reads drain each connection until the server closes it; ended then confirms a close rather
    // than a timeout.
    for (auto* viewer : {&a, &b}) {
        while (viewer->read(10s)) {
        }
        EXPECT_TRUE(viewer->ended());
    }
    ASSERT_TRUE(sink->wait_for("clients", 4));
    // The last reported client count after disconnect is zero.
    EXPECT_EQ(sink->payloads("clients").back(), "0");
    // The server task closes its listener on its own strand, just after the cancel.
    const auto closing = std::chrono::steady_clock::now() + 10s;
    while (port_accepts(port()) && std::chrono::steady_clock::now() < closing) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(port_accepts(port()));
}

// "Each its own screen": two tablets of different sizes get a monitor each,
// at their own sizes, and the window is told the list; a page that names no
// tablet is a tablet of its own.
TEST_F(CommandsTest, EachTabletItsOwnScreenGivesEveryTabletAMonitorOfItsSize) {
    // The "screens":"each" setting gives each named tablet its own monitor.
    auto args = boost::json::serialize(boost::json::object{
        {"mode", "wifi"}, {"quality", "medium"}, {"audio", "off"}, {"resolution", "retina"}, {"screens", "each"}});
    auto info = invoke("connect_display", args);
    ASSERT_TRUE(info) << info.error();
    ASSERT_TRUE(wait_until_accepting(port()));
    const auto target = "/stream?t=" + token_of(info->as_object());
    testing::WsClient a(port(), target), b(port(), target);
    a.send_text(R"({"type":"hello","vw":1280,"vh":800,"tablet":"tablet-aaaa-1111"})");
    // The second greeting waits for the first stream to start, so the monitors are created in a
    // known order.
    ASSERT_TRUE(sink->wait_for("streaming-started", 1));
    b.send_text(R"({"type":"hello","vw":2048,"vh":1536,"tablet":"tablet-bbbb-2222"})");
    ASSERT_TRUE(sink->wait_for("streaming-started", 2));
    const auto created = monitors->created();
    ASSERT_EQ(created.size(), 2u);
    // Monitor sizes follow each greeting's vw and vh: 1280x800 first, then 2048x1536.
    EXPECT_EQ((std::pair{created[0].width, created[0].height}), (std::pair{1280u, 800u}));
    EXPECT_EQ((std::pair{created[1].width, created[1].height}), (std::pair{2048u, 1536u}));
    ASSERT_TRUE(sink->wait_for("screens", 2));
    const auto listed = boost::json::parse(sink->payloads("screens").back()).as_array();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].at("width").as_int64(), 2048);
    EXPECT_EQ(listed[1].at("height").as_int64(), 1536);
    // The screens list reports each monitor's size and its number of viewers; the second tablet is
    // the only viewer of its monitor.
    EXPECT_EQ(listed[1].at("viewers").as_int64(), 1);

    // Shared, as before, when the setting is left out.
    ASSERT_TRUE(invoke("disconnect_display"));
    EXPECT_EQ(monitors->live(), 0);
    auto shared = connect("off");
    ASSERT_TRUE(wait_until_accepting(port()));
    const auto shared_target = "/stream?t=" + token_of(shared);
    testing::WsClient c(port(), shared_target), d(port(), shared_target);
    // Six "clients" events in all, counting the ones from the earlier session.
    ASSERT_TRUE(sink->wait_for("clients", 6));  // both wait for a greeting
    c.send_text(R"({"type":"hello","vw":1280,"vh":800,"tablet":"tablet-aaaa-1111"})");
    ASSERT_TRUE(sink->wait_for("streaming-started", 3));
    // Clears earlier input so only what the second tablet posts counts.
    events->clear();
    d.send_text(R"({"type":"hello","vw":2048,"vh":1536,"tablet":"tablet-bbbb-2222"})");
    d.send_text(R"({"type":"move","x":10,"y":10})");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (events->posted().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(events->posted().empty()) << "the second tablet's greeting got it no screen";
    // Three creates in all, two from the first session and one shared monitor. The second tablet's
    // greeting made no monitor, and only the shared one is live.
    EXPECT_EQ(monitors->created().size(), 3u);
    EXPECT_EQ(monitors->live(), 1);
}

// A drag or a held key in progress when the user disconnects ends before the
// monitor goes: the desktop drops input for a monitor that no longer exists,
// so a release sent after it would leave the button down on the computer.
TEST_F(CommandsTest, DisconnectLetsGoOfHeldInputWhileTheMonitorStillExists) {
    auto info = connect("off");
    ASSERT_TRUE(wait_until_accepting(port()));
    const auto target = "/stream?t=" + token_of(info);
    testing::WsClient dragging(port(), target), typing(port(), target);
    dragging.send_text(R"({"type":"hello","vw":1280,"vh":800})");
    typing.send_text(R"({"type":"hello","vw":1280,"vh":800})");
    dragging.send_text(R"({"type":"down","x":100,"y":200,"button":0})");
    dragging.send_text(R"({"type":"move","x":300,"y":200})");
    // Holds Control down on a second connection while the first holds the left button mid-drag.
    typing.send_text(R"({"type":"key","key":"Control","down":true})");
    const fakes::KeyEvent control_down{platform::NamedKey::control, true};
    auto has = [](const std::vector<fakes::PostedEvent>& posted, const fakes::PostedEvent& e) {
        return std::find(posted.begin(), posted.end(), e) != posted.end();
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waits for the Control press plus at least three posted events in all, meaning the press, the
    // move and the key have reached the desktop.
    while (std::chrono::steady_clock::now() < deadline &&
           !(has(events->posted(), control_down) && events->posted().size() >= 3))
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(has(events->posted(), control_down));

    ASSERT_TRUE(invoke("disconnect_display"));
    // One removal, because the session had one shared monitor. The snapshot is taken in the
    // monitor's destructor, after its input stops recording.
    const auto removals = monitors->posted_at_removal();
    ASSERT_EQ(removals.size(), 1u);
    const auto& before_removal = removals.front();
    // A left-button release must already be in the snapshot, meaning the drag was released before
    // the monitor went.
    const bool left_up = std::any_of(before_removal.begin(), before_removal.end(), [](const auto& e) {
        const auto* mouse = std::get_if<fakes::MouseEvent>(&e);
        return mouse && mouse->action == platform::MouseAction::left_up;
    });
    EXPECT_TRUE(left_up) << "the drag's button was let go only after the monitor was removed";
    EXPECT_TRUE(has(before_removal, fakes::KeyEvent{platform::NamedKey::control, false}))
        << "Control was let go only after the monitor was removed";
}

// With the tablet on a cable, the server is reached at the address its URL
// names and from the computer itself, not from the computer's other networks;
// on Wi-Fi from every network. (A tethered link's own address cannot be made
// on loopback: the cable rule skips 127 addresses.)
TEST(ListenAddresses, CableListensOnTheUrlsAddressAndLoopbackOnly) {
    using boost::asio::ip::make_address_v4;
    // Cable mode lists loopback first, then the URL's address. A loopback URL address, or the
    // loopback host name, yields loopback only once, with no duplicate. Wi-Fi lists nothing,
    // meaning every address.
    const auto loopback = make_address_v4("127.0.0.1");
    EXPECT_EQ(listen_addresses(ConnectionMode::cable, "172.20.10.2"),
              (std::vector{loopback, make_address_v4("172.20.10.2")}));
    EXPECT_EQ(listen_addresses(ConnectionMode::cable, "127.0.0.1"), (std::vector{loopback}));
    EXPECT_EQ(listen_addresses(ConnectionMode::cable, std::string(loopback_host_name)), (std::vector{loopback}));
    EXPECT_TRUE(listen_addresses(ConnectionMode::wifi, "172.20.10.2").empty()) << "Wi-Fi listens everywhere";
}

TEST_F(CommandsTest, WifiModeListensOnEveryNetworkAndIsAnnounced) {
    // A non-lo interface's address is the one put in the URL, even though it is a 127 address.
    interfaces->set({{"lo", "127.0.0.1", true, true}, {"en5", "127.0.0.7", true, false}});
    auto args = boost::json::serialize(boost::json::object{
        {"mode", "wifi"}, {"quality", "medium"}, {"audio", "off"}, {"resolution", "retina"}});
    auto info = invoke("connect_display", args);
    ASSERT_TRUE(info) << info.error();
    const std::string url(info->at("url").as_string());
    EXPECT_TRUE(url.starts_with("http://127.0.0.7:" + std::to_string(port()) + "/")) << url;
    ASSERT_TRUE(wait_until_accepting(port()));
    // Addresses held by no interface still connect, showing the server listens on every address
    // and not just the URL's.
    for (auto address : {"127.0.0.7", "127.0.0.1", "127.0.0.8", "127.1.2.3"})
        EXPECT_TRUE(port_accepts(port(), address)) << address;
    EXPECT_EQ(mdns->advertised().size(), 1u);
    ASSERT_TRUE(invoke("disconnect_display"));
}

// Cable mode with no tablet on a cable: no session that the Wi-Fi could reach.
TEST_F(CommandsTest, CableModeWithoutACableIsRefused) {
    // The only non-lo interface has a 127 address, which the cable rule skips, so no cable is
    // found.
    interfaces->set({{"lo", "127.0.0.1", true, true}, {"en0", "127.0.0.9", true, false}});
    auto args = boost::json::serialize(boost::json::object{
        {"mode", "cable"}, {"quality", "medium"}, {"audio", "off"}, {"resolution", "retina"}});
    auto info = invoke("connect_display", args);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), "no cable found");
    EXPECT_FALSE(port_accepts(port(), "127.0.0.1"));
    EXPECT_TRUE(mdns->advertised().empty());
    // When disconnected, url is JSON null and clients is zero.
    EXPECT_EQ(*commands("get_status", "{}"), R"({"connected":false,"clients":0,"url":null})");
}

TEST_F(CommandsTest, DisconnectWithoutSessionAnswersNull) {
    auto answer = commands("disconnect_display", "{}");
    ASSERT_TRUE(answer);
    // Disconnect with no session is not an error; it answers JSON null.
    EXPECT_EQ(*answer, "null");
    EXPECT_EQ(*commands("get_status", "{}"), R"({"connected":false,"clients":0,"url":null})");
}

TEST_F(CommandsTest, DevicesAreListedAsNameAndKind) {
    EXPECT_EQ(*commands("list_devices", "{}"), "[]");
    ASSERT_TRUE(mdns->resolve("_companion-link._tcp", "Ana\\032iPad._companion-link._tcp.local."));
    // After a companion-link service resolves, one device appears. The DNS-SD escape in the
    // instance name becomes a space, and the service suffix is dropped.
    EXPECT_EQ(*commands("list_devices", "{}"), R"([{"name":"Ana iPad","kind":"apple"}])");
}

// One call and the exact error text it must give.
struct BadCall {
    std::string name;
    std::string args;
    std::string error;
};

// Command names are matched exactly, so misspellings and case changes are unknown. Missing fields,
// wrong types, null, a non-object and malformed JSON are each refused with their own text.
TEST_F(CommandsTest, BadCallsAreRefusedBeforeAnyCommandRuns) {
    const std::vector<BadCall> cases{
        {"connect_displya", "{}", "unknown command: connect_displya"},
        {"Connect_display", "{}", "unknown command: Connect_display"},
        {"connect_display", R"({"mode":"wifi","quality":"medium","resolution":"retina"})",
         "invalid arguments for connect_display: missing \"audio\""},
        {"connect_display", R"({"mode":"wifi","quality":"medium","audio":1,"resolution":"retina"})",
         "invalid arguments for connect_display: \"audio\" must be a string"},
        {"connect_display", R"({"mode":null,"quality":"medium","audio":"both","resolution":"retina"})",
         "invalid arguments for connect_display: \"mode\" must be a string"},
        {"connect_display", "[]", "invalid arguments for connect_display: not a JSON object"},
        {"get_status", "{", "invalid arguments for get_status: not JSON"},
    };
    for (const auto& c : cases) {
        auto answer = commands(c.name, c.args);
        ASSERT_FALSE(answer) << c.name << " " << c.args;
        EXPECT_EQ(answer.error(), c.error);
    }
    // No preflight, audio start or session afterwards shows every refusal came before any command
    // ran.
    EXPECT_EQ(screen->preflight_calls.load(), 0);
    EXPECT_TRUE(audio->starts().empty());
    EXPECT_FALSE(invoke("get_status")->at("connected").as_bool());
}

}  // namespace
}  // namespace vantrel
