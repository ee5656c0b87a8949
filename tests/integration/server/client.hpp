// Loopback clients for the server tests: raw HTTP exchanges and WebSocket
// viewers. Each client runs its own single-threaded io_context with a
// timeout on every operation, so a broken server fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::testing {

using namespace std::chrono_literals;

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool keep_alive = true;

    bool has(const std::string& name) const { return headers.contains(name); }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// One kept-alive HTTP connection to 127.0.0.1:port.
class HttpConnection {
public:
    explicit HttpConnection(std::uint16_t port);
    // From another loopback address (127.0.0.2 ...), as a second machine would.
    HttpConnection(std::uint16_t port, std::string_view source_address);
    ~HttpConnection();
    // Sends the raw request bytes and reads one response (HEAD: header only).
    HttpReply exchange(std::string_view raw_request, bool head = false);
    // Sends bytes without waiting for an answer.
    void send(std::string_view raw);
    // Reads one response.
    HttpReply read(bool head = false);
    // True when the server has closed the connection (read gives end of stream).
    bool closed_by_server();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "METHOD target HTTP/1.1" with a Host header and the extra header lines.
std::string request(std::string_view method, std::string_view target, std::string_view extra_headers = {},
                    std::string_view body = {});

// The same on a new connection.
HttpReply http(std::uint16_t port, std::string_view method, std::string_view target,
               std::string_view extra_headers = {}, std::string_view body = {});

class WsClient {
public:
    struct Message {
        bool text = false;
        std::string data;
    };
    // Connects and completes the handshake; throws on failure.
    WsClient(std::uint16_t port, std::string_view target, int receive_buffer_bytes = 0);
    ~WsClient();
    void send_text(std::string_view text);
    void send_binary(std::string_view bytes);
    // The next message, or nothing when the connection ended (or nothing came in time).
    std::optional<Message> read(std::chrono::milliseconds timeout = 20s);
    // After read gave nothing: whether the server ended the connection (rather than a timeout).
    bool ended() const;
    // Once ended: the code and reason of the server's close frame (code 0 when it sent none).
    std::pair<int, std::string> close_reason() const;
    // Reads on, answering the server's pings, for the whole duration; whether the
    // connection was still open at its end. Leaves the client unusable.
    bool stays_open(std::chrono::milliseconds duration);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A TCP port on which nothing listens right now.
std::uint16_t free_port();

// Whether a TCP connection to the IPv4 address and port is accepted.
bool port_accepts(std::uint16_t port, std::string_view address = "127.0.0.1");

// Waits until the port accepts (true) or the timeout passes (false). It asks
// from an address of its own: the server may count the asking connection for
// a moment after it closed, and no test's own address should pay for that.
bool wait_until_accepting(std::uint16_t port, std::chrono::milliseconds timeout = 20s);

}  // namespace vantrel::testing
