// How long the server waits for a browser, how much it holds for one, and
// which host names its pages may be reached by. Tests pass short deadlines.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vantrel::server {

struct ServerLimits {
    // From accepting a connection, or from the end of an answer on a kept-alive
    // one, to the first byte of the next request.
    std::chrono::milliseconds idle = std::chrono::seconds(20);
    // From a request's first byte to the end of its header and body.
    std::chrono::milliseconds request = std::chrono::seconds(15);
    // Writing one answer, and the WebSocket switch and close handshakes.
    std::chrono::milliseconds response = std::chrono::seconds(30);
    // Open connections, upgraded sockets included, from one client address and in all.
    std::size_t connections_per_address = 32;
    std::size_t connections = 256;
    // At the cap, a connection that has not shown the token makes room for a
    // newcomer only once it sent a request without it, or after this long: a
    // tablet on a slow network whose first request is still on its way keeps
    // its place against a flood.
    std::chrono::milliseconds eviction_grace = std::chrono::seconds(3);
    // New connections one address may open per second (and at once, after a
    // quiet second): a browser opens a handful, a flood is slowed down.
    std::size_t new_connections_per_second = 60;
    // A socket that has been silent for half of this is pinged; silent for all of it, it is dropped.
    std::chrono::milliseconds socket_silence = std::chrono::seconds(40);
    // Largest message read from a tablet: input messages, typed text included, on
    // "/stream"; nothing is expected on "/audio".
    std::size_t stream_message_max = 64 * 1024;
    std::size_t audio_message_max = 1024;
};

struct ServerOptions {
    ServerLimits limits;
    // The names the pages may be requested by besides IP literals; empty means
    // default_host_names() with the computer's own name.
    std::vector<std::string> host_names;
};

}  // namespace vantrel::server
