// The application's shared state: the nearby-device discovery and at most one
// open display session, and what the commands need from the rest of the app.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "audio_out/audio_capture.hpp"
#include "discovery/discovery.hpp"
#include "platform/event_sink.hpp"
#include "platform/platform.hpp"
#include "server/display_stream.hpp"
#include "server/server.hpp"
#include "server/session_end.hpp"

namespace vantrel {

// Everything one Connect brought into being. Released in member order
// (display first, the audio capture last), not in C++'s reverse order.
struct Session {
    std::shared_ptr<DisplayStream> display;
    std::unique_ptr<server::ServerTask> server_task;
    std::string url;
    std::shared_ptr<std::atomic<std::uint32_t>> client_count;
    std::unique_ptr<platform::MdnsRegistration> mdns;
    std::optional<audio_out::AudioCapture> audio_capture;
    std::shared_ptr<SessionEnd> session_end;  // how every connection of the session learns it ended

    Session() = default;
    Session(Session&&) = default;
    Session& operator=(Session&&) = default;
    ~Session() { release(); }

    void release() {
        display.reset();
        server_task.reset();
        url.clear();
        client_count.reset();
        mdns.reset();
        audio_capture.reset();
    }
};

struct AppState {
    std::shared_ptr<Discovery> discovery;
    std::mutex session_mutex;
    std::optional<Session> session;
};

// What connect hands to a session besides the settings: the platform services,
// the window (events) and the application's asynchronous runtime.
struct AppServices {
    platform::Platform platform;
    std::shared_ptr<platform::EventSink> app;
    boost::asio::any_io_executor executor;
    std::uint16_t port = server::server_port;  // the sessions' port: tests and the headless runner's option change it
};

}  // namespace vantrel
