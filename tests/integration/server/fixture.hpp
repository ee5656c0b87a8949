// A real server on a free loopback port with the recording fakes behind it,
// an injectable clock and two runtime threads, as a session would start it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "client.hpp"
#include "fake_event_sink.hpp"
#include "fake_events.hpp"
#include "fake_screen.hpp"
#include "fake_virtual_monitors.hpp"
#include "server/server.hpp"

namespace vantrel::testing {

inline constexpr std::string_view test_token = "Tok3nAbcDEF456ghiJKL789mnoPQR012";
inline constexpr std::string_view test_pin = "482913";

class ServerTest : public ::testing::Test {
protected:
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::vector<std::thread> threads;

    std::shared_ptr<fakes::FakeEventSink> app = std::make_shared<fakes::FakeEventSink>();
    std::shared_ptr<fakes::FakeScreen> screen = std::make_shared<fakes::FakeScreen>();
    std::shared_ptr<fakes::FakeEvents> events = std::make_shared<fakes::FakeEvents>();
    std::shared_ptr<fakes::FakeVirtualMonitors> monitors =
        std::make_shared<fakes::FakeVirtualMonitors>(screen, events);
    std::shared_ptr<std::atomic<std::uint32_t>> client_count = std::make_shared<std::atomic<std::uint32_t>>(0);
    std::shared_ptr<DisplayStream> display = std::make_shared<DisplayStream>(monitors, 30, 52);
    std::shared_ptr<SessionEnd> session_end = SessionEnd::make();
    std::pair<AudioSender, AudioReceiver> audio = make_broadcast<AudioChunk>(audio_channel_capacity);
    std::shared_ptr<std::atomic<std::int64_t>> now_ms = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
    std::uint16_t port = free_port();
    std::unique_ptr<server::ServerTask> task;

    server::ServerInputs inputs() {
        return server::ServerInputs{
            .app = app,
            .token = std::string(test_token),
            .pin = std::string(test_pin),
            .client_count = client_count,
            .display = display,
            .audio_tx = audio.first,
            .sample_rate = 48000.0,
            .channels = 2,
            .session_end = session_end,
            .port = port,
            .listen_addresses = {},
            .clock = [now = now_ms] {
                return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now->load()));
            },
            .wording = {},
        };
    }

    void SetUp() override {
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }

    // Starts the server and waits until it accepts connections.
    void start(server::ServerInputs in, server::ServerOptions options = {}) {
        task = server::start_server(io.get_executor(), std::move(in), std::move(options));
        ASSERT_TRUE(wait_until_accepting(port)) << "the server did not start listening";
    }
    void start() { start(inputs()); }
    void start(server::ServerOptions options) { start(inputs(), std::move(options)); }

    void TearDown() override {
        if (task) task->cancel();
        session_end->close();
        display->close();
        work.reset();
        io.stop();
        for (auto& t : threads) t.join();
    }

    std::string with_token(std::string_view path) const { return std::string(path) + "?t=" + std::string(test_token); }

    // A sending end of the display's channel once it exists, to publish frames as the capture thread would.
    std::optional<FrameSender> frame_sender() {
        auto view = display->join();
        if (!view) return std::nullopt;
        return view->tx;
    }

    // The display the session has made (the one the fake monitors made last).
    std::uint32_t display_id() const { return monitors->created().back().display_id; }
    // Its place on the fake desktop.
    platform::Rect display_place() const { return *screen->display_bounds(display_id()); }
};

// Polls a condition until it holds or the timeout passes.
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace vantrel::testing
