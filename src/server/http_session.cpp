#include "server/http_session.hpp"

// g++ 12 mistakes Asio's coroutine frame allocator for a mismatched pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream_base.hpp>

#include "server/routes.hpp"
#include "server/socket_handlers.hpp"

namespace vantrel::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

bool peer_gone(const boost::system::error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == asio::error::eof ||
           ec == asio::error::connection_reset || ec == asio::error::operation_aborted;
}

// Reads the PIN form body and answers it; the answer says whether the
// connection can carry another request.
asio::awaitable<std::optional<PairAnswer>> answer_pair_form(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                            http::request_parser<http::empty_body>& header_parser,
                                                            const ServerState& state) {
    const RequestHeader header = header_parser.get();
    if (auto length = header_parser.content_length(); length && *length > pair_form_body_limit) {
        auto res = body_refusal(header, true, "length limit exceeded");
        res.keep_alive(false);  // the body is not read
        co_return PairAnswer{std::move(res)};
    }
    if (auto expect = header.find(http::field::expect);
        expect != header.end() && beast::iequals(expect->value(), "100-continue")) {
        http::response<http::empty_body> go_on(http::status::continue_, header.version());
        auto [ec, n] = co_await http::async_write(stream, go_on, tuple_awaitable);
        if (ec) co_return std::nullopt;
    }
    http::request_parser<http::string_body> parser(std::move(header_parser));
    parser.body_limit(pair_form_body_limit);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, tuple_awaitable);
    if (ec == http::error::body_limit) {
        auto res = body_refusal(header, true, "length limit exceeded");
        res.keep_alive(false);  // the rest of the body is not read
        co_return PairAnswer{std::move(res)};
    }
    if (ec) {
        if (peer_gone(ec)) co_return std::nullopt;
        auto res = body_refusal(header, false, ec.message());
        res.keep_alive(false);
        co_return PairAnswer{std::move(res)};
    }
    auto answer = pair_submit_response(header, parser.get().body(), state);
    answer.response.keep_alive(header.keep_alive());
    co_return answer;
}

// Waits, at most the idle deadline, for the first byte of the next request
// unless it is already buffered; false when none came.
asio::awaitable<bool> await_request(beast::tcp_stream& stream, beast::flat_buffer& buffer, const ServerLimits& limits) {
    if (buffer.size() > 0) co_return true;
    stream.expires_after(limits.idle);
    constexpr std::size_t first_read = 1024;
    auto [ec, n] = co_await stream.async_read_some(buffer.prepare(first_read), tuple_awaitable);
    buffer.commit(n);
    co_return !ec && n > 0;
}

// The socket's bounds: messages that fit what the tablet sends, and pings
// that find out when a tablet has gone without closing its socket.
void bound_socket(WebSocket& ws, SocketKind kind, const ServerLimits& limits) {
    // The WebSocket keeps its own timer; the HTTP deadlines must not cut it.
    beast::get_lowest_layer(ws).expires_never();
    beast::websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = limits.response;
    timeout.idle_timeout = limits.socket_silence;
    timeout.keep_alive_pings = true;
    ws.set_option(timeout);
    ws.read_message_max(kind == SocketKind::stream ? limits.stream_message_max : limits.audio_message_max);
}

asio::awaitable<void> serve_requests(beast::tcp_stream& stream, ServerState state, ConnectionLimiter::Lease& lease) {
    const ServerLimits& limits = state.options->limits;
    beast::flat_buffer buffer;
    for (;;) {
        if (!co_await await_request(stream, buffer, limits)) break;
        // One deadline for the header and the body: a request that trickles in
        // holds its connection no longer than a prompt one.
        stream.expires_after(limits.request);
        http::request_parser<http::empty_body> parser;
        // Body sizes are judged by the route (the PIN form's own limit gives a
        // 413); the parser's default limit would drop the connection unanswered.
        parser.body_limit(boost::none);
        auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, tuple_awaitable);
        if (ec) break;  // closed by the browser, timed out, or not HTTP
        auto decision = route(parser.get(), state);
        // Told to make room for another meanwhile: its close is on the way.
        if (decision.authenticated && !lease.authenticate()) break;
        if (!decision.authenticated && !decision.read_pair_form) lease.unauthenticated_request();

        if (decision.upgrade) {
            // Only a connection that has authenticated gets here, and it is
            // never closed to make room: its closer never meets the moved stream.
            auto ws = std::make_shared<WebSocket>(std::move(stream));
            bound_socket(*ws, *decision.upgrade, limits);
            auto [accept_ec] = co_await ws->async_accept(parser.get(), tuple_awaitable);
            if (accept_ec) co_return;  // the switch failed: nothing to report
            if (*decision.upgrade == SocketKind::stream)
                co_await handle_client(std::move(ws), std::move(state));
            else
                co_await handle_audio_client(std::move(ws), std::move(state));
            co_return;
        }

        std::optional<Response> res;
        if (decision.read_pair_form) {
            auto answer = co_await answer_pair_form(stream, buffer, parser, state);
            if (!answer) break;
            if (answer->paired && !lease.authenticate()) break;
            if (!answer->paired) lease.unauthenticated_request();
            res = std::move(answer->response);
        } else {
            res = std::move(decision.response);
            // A body nobody reads would be taken for the next request.
            res->keep_alive(parser.get().keep_alive() && parser.is_done());
        }
        stream.expires_after(limits.response);
        auto [write_ec, written] = co_await http::async_write(stream, *res, tuple_awaitable);
        if (write_ec || !res->keep_alive()) break;
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace

std::function<void()> connection_closer(const std::shared_ptr<beast::tcp_stream>& stream) {
    return [weak = std::weak_ptr<beast::tcp_stream>(stream), ex = stream->get_executor()] {
        asio::post(ex, [weak] {
            boost::system::error_code ignored;
            if (auto s = weak.lock()) s->socket().close(ignored);
        });
    };
}

asio::awaitable<void> serve_connection(std::shared_ptr<beast::tcp_stream> stream, ServerState state,
                                       ConnectionLimiter::Lease lease) {
    try {
        co_await serve_requests(*stream, std::move(state), lease);
    } catch (const std::exception&) {
        // A connection's failure ends that connection only.
    }
}

}  // namespace vantrel::server
