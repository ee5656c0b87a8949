/*
 * Implements the loopback clients on Boost.Asio and Beast. Each HttpConnection and WsClient owns
 * an Impl with a private io_context that no other thread runs. Every blocking call starts one
 * async operation whose handler sets caller-local flags, then drives the io_context through
 * run_until with a deadline. Because those handlers capture stack variables by reference,
 * run_until does not return until the handler has run, even on timeout. The free functions build
 * raw requests and probe or pick TCP ports.
 */
#include "client.hpp"

#include <stdexcept>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace vantrel::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

// Runs the io_context until done is set or the timeout passes; on timeout
// the socket is closed so the pending operation finishes with an error.
template <class Socket>
bool run_until(asio::io_context& io, Socket& socket, const bool& done, std::chrono::milliseconds timeout) {
    // A previous run may have left the io_context stopped (run_one returns and stops once it runs
    // out of work); without restart the next run_one_until would return at once.
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_until(deadline);
    if (done) return true;
    // Closing the socket makes the pending operation finish with an error, and the loop below
    // waits for that handler so it never writes to the caller's done and error after they have
    // gone.
    boost::system::error_code ignored;
    socket.close(ignored);
    io.restart();
    while (!done) io.run_one();
    return false;
}

tcp::endpoint loopback(std::uint16_t port) { return {asio::ip::make_address_v4("127.0.0.1"), port}; }

}  // namespace

// The buffer lives across read calls, so bytes the parser took beyond one response stay for the
// next read on the same connection.
struct HttpConnection::Impl {
    asio::io_context io;
    tcp::socket socket{io};
    beast::flat_buffer buffer;
};

HttpConnection::HttpConnection(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    impl_->socket.connect(loopback(port));
}
HttpConnection::HttpConnection(std::uint16_t port, std::string_view source_address)
    : impl_(std::make_unique<Impl>()) {
    // Binding to port 0 on the given address lets the kernel pick the source port, so the server
    // sees that address as the peer.
    impl_->socket.open(tcp::v4());
    impl_->socket.bind(tcp::endpoint(asio::ip::make_address_v4(std::string(source_address)), 0));
    impl_->socket.connect(loopback(port));
}
HttpConnection::~HttpConnection() = default;

void HttpConnection::send(std::string_view raw) { asio::write(impl_->socket, asio::buffer(raw)); }

HttpReply HttpConnection::read(bool head) {
    http::response_parser<http::string_body> parser;
    // A body over 64 MiB makes the read fail, and read then throws.
    parser.body_limit(64 * 1024 * 1024);
    // For HEAD the parser must expect no body even though Content-Length describes one; otherwise
    // it would wait for bytes that never come.
    parser.skip(head);
    bool done = false;
    boost::system::error_code error;
    http::async_read(impl_->socket, impl_->buffer, parser, [&](boost::system::error_code ec, std::size_t) {
        error = ec;
        done = true;
    });
    if (!run_until(impl_->io, impl_->socket, done, 20s)) throw std::runtime_error("no HTTP answer in time");
    if (error) throw std::runtime_error("reading the HTTP answer failed: " + error.message());
    auto& res = parser.get();
    HttpReply reply;
    reply.status = res.result_int();
    // Names are lower-cased so HttpReply::header lookups ignore case; a repeated field keeps only
    // its last value.
    for (auto& field : res) {
        std::string name(field.name_string());
        for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = std::string(field.value());
    }
    reply.body = res.body();
    reply.keep_alive = res.keep_alive();
    return reply;
}

HttpReply HttpConnection::exchange(std::string_view raw_request, bool head) {
    send(raw_request);
    return read(head);
}

bool HttpConnection::closed_by_server() {
    char byte;
    bool done = false;
    boost::system::error_code error;
    // A one-byte read tells the cases apart: end of stream or reset gives true, while a byte
    // arriving, another error or the timeout gives false.
    impl_->socket.async_read_some(asio::buffer(&byte, 1), [&](boost::system::error_code ec, std::size_t) {
        error = ec;
        done = true;
    });
    if (!run_until(impl_->io, impl_->socket, done, 20s)) return false;
    return error == asio::error::eof || error == asio::error::connection_reset;
}

std::string request(std::string_view method, std::string_view target, std::string_view extra_headers,
                    std::string_view body) {
    std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    r += extra_headers;
    // An empty body gets no Content-Length line at all.
    if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "\r\n";
    r += body;
    return r;
}

HttpReply http(std::uint16_t port, std::string_view method, std::string_view target, std::string_view extra_headers,
               std::string_view body) {
    HttpConnection connection(port);
    return connection.exchange(request(method, target, extra_headers, body), method == "HEAD");
}

struct WsClient::Impl {
    asio::io_context io;
    beast::websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;
    // Set once a read fails, so later reads return nothing without touching the stream.
    bool ended = false;
};

WsClient::WsClient(std::uint16_t port, std::string_view target, int receive_buffer_bytes)
    : impl_(std::make_unique<Impl>()) {
    auto& socket = impl_->ws.next_layer();
    socket.open(tcp::v4());
    // The size is set before connect so it applies from the start; a small buffer makes the
    // server's sends back up sooner.
    if (receive_buffer_bytes > 0) socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer_bytes));
    socket.connect(loopback(port));
    bool done = false;
    boost::system::error_code error;
    impl_->ws.async_handshake("127.0.0.1", target, [&](boost::system::error_code ec) {
        error = ec;
        done = true;
    });
    if (!run_until(impl_->io, socket, done, 20s) || error)
        throw std::runtime_error("WebSocket handshake failed: " + error.message());
}

WsClient::~WsClient() = default;

void WsClient::send_text(std::string_view text) {
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text));
}

void WsClient::send_binary(std::string_view bytes) {
    impl_->ws.binary(true);
    impl_->ws.write(asio::buffer(bytes));
}

std::optional<WsClient::Message> WsClient::read(std::chrono::milliseconds timeout) {
    if (impl_->ended) return std::nullopt;
    // Cleared so that the returned data holds only this message.
    impl_->buffer.clear();
    bool done = false;
    boost::system::error_code error;
    impl_->ws.async_read(impl_->buffer, [&](boost::system::error_code ec, std::size_t) {
        error = ec;
        done = true;
    });
    // On timeout ended stays false, which is how ended() tells a timeout from a closed connection.
    if (!run_until(impl_->io, impl_->ws.next_layer(), done, timeout)) return std::nullopt;
    if (error) {
        impl_->ended = true;
        return std::nullopt;
    }
    // got_text gives the type of the message just read.
    return Message{impl_->ws.got_text(), beast::buffers_to_string(impl_->buffer.data())};
}

bool WsClient::ended() const { return impl_->ended; }

std::pair<int, std::string> WsClient::close_reason() const {
    const auto& why = impl_->ws.reason();
    return {int(why.code), std::string(why.reason.data(), why.reason.size())};
}

bool WsClient::stays_open(std::chrono::milliseconds duration) {
    if (impl_->ended) return false;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // Outlive the loop: a read still pending at the deadline completes below.
    bool done = false;
    boost::system::error_code error;
    while (std::chrono::steady_clock::now() < deadline) {
        impl_->buffer.clear();
        done = false;
        // Each message is dropped; while this read is pending, the stream answers the server's
        // pings.
        impl_->ws.async_read(impl_->buffer, [&](boost::system::error_code ec, std::size_t) {
            error = ec;
            done = true;
        });
        impl_->io.restart();
        while (!done && std::chrono::steady_clock::now() < deadline) impl_->io.run_one_until(deadline);
        if (done && error) {
            impl_->ended = true;
            return false;
        }
        // The deadline passed with a read still pending: the connection was open throughout.
        if (!done) break;
    }
    impl_->ended = true;
    boost::system::error_code ignored;
    // Closing aborts the pending read, and run lets its handler finish before done and error go
    // out of scope; ended stays true, so this client reads nothing more.
    impl_->ws.next_layer().close(ignored);
    impl_->io.restart();
    impl_->io.run();
    return true;
}

std::uint16_t free_port() {
    asio::io_context io;
    // Port 0 makes the kernel choose a free port; the acceptor closes on return, so the port is
    // free again but is not held for the caller.
    tcp::acceptor acceptor(io, tcp::endpoint(tcp::v4(), 0));
    return acceptor.local_endpoint().port();
}

namespace {
bool accepts_from(std::uint16_t port, std::string_view address, std::string_view source) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    // The error_code overloads make any failure return false instead of throwing; an empty source
    // skips the bind.
    socket.open(tcp::v4(), ec);
    if (!ec && !source.empty())
        socket.bind(tcp::endpoint(asio::ip::make_address_v4(std::string(source)), 0), ec);
    if (!ec) socket.connect(tcp::endpoint(asio::ip::make_address_v4(std::string(address)), port), ec);
    return !ec;
}
}  // namespace

bool port_accepts(std::uint16_t port, std::string_view address) { return accepts_from(port, address, {}); }

bool wait_until_accepting(std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Retries every 20 ms; each probe socket closes when accepts_from returns.
        if (accepts_from(port, "127.0.0.1", "127.0.0.254")) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace vantrel::testing
