// The session's HTTP server: routes, pairing, fixed documents and the two
// WebSocket handlers. One server per session.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include "audio_out/audio_channel.hpp"
#include "platform/event_sink.hpp"
#include "server/display_stream.hpp"
#include "server/server_options.hpp"
#include "platform/host_wording.hpp"
#include "server/session_end.hpp"

namespace vantrel::server {

inline constexpr std::uint16_t server_port = 47788;

// What a session hands to its server; every connection shares it, unchanged.
struct ServerInputs {
    std::shared_ptr<platform::EventSink> app{};
    std::string token;
    std::string pin;
    std::shared_ptr<std::atomic<std::uint32_t>> client_count;
    std::shared_ptr<DisplayStream> display;  // its capture runs at the session's rate and quality
    AudioSender audio_tx;
    double sample_rate = 0;
    std::uint32_t channels = 0;
    std::shared_ptr<SessionEnd> session_end{};
    std::uint16_t port = server_port;
    // The IPv4 addresses the server listens on; every interface when empty.
    std::vector<boost::asio::ip::address_v4> listen_addresses{};
    // The monotonic clock of the PIN lock-out; steady_clock when empty (tests pass their own).
    std::function<std::chrono::steady_clock::time_point()> clock;
    platform::HostWording wording{};  // how the tablet's pages name this computer
};

// The running server task. cancel() closes the listener at once and nothing
// else; dropping the handle alone does not stop the task.
class ServerTask {
public:
    virtual ~ServerTask() = default;
    virtual void cancel() = 0;
};

// Spawns the server on the executor without waiting for the bind. A failure
// is written to standard error as "server error: {}".
std::unique_ptr<ServerTask> start_server(boost::asio::any_io_executor executor, ServerInputs inputs,
                                         ServerOptions options = {});

}  // namespace vantrel::server
