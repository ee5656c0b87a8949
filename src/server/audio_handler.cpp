#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "server/audio_header.hpp"
#include "server/socket_handlers.hpp"

namespace vantrel::server {
namespace {

namespace asio = boost::asio;
using asio::experimental::awaitable_operators::operator||;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

// Nothing the tablet sends is used; reading only answers pings and close
// requests and notices a peer that has gone.
asio::awaitable<void> discard_incoming(std::shared_ptr<WebSocket> ws) {
    boost::beast::flat_buffer buffer;
    for (;;) {
        auto [ec, n] = co_await ws->async_read(buffer, tuple_awaitable);
        if (ec) break;
        buffer.consume(buffer.size());
    }
    close_socket(*ws);
}

asio::awaitable<void> forward_chunks(std::shared_ptr<WebSocket> ws, AudioReceiver& rx) {
    try {
        for (;;) {
            auto item = co_await rx.recv();
            if (std::holds_alternative<Closed>(item)) break;
            if (std::holds_alternative<Lagged>(item)) continue;  // resumes at the oldest chunk held
            const auto chunk = std::get<AudioChunk>(std::move(item));
            asio::const_buffer bytes;  // an empty chunk is an empty message
            if (chunk) bytes = asio::buffer(*chunk);
            ws->binary(true);
            auto [ec, n] = co_await ws->async_write(bytes, tuple_awaitable);
            if (ec) break;
        }
    } catch (const boost::system::system_error&) {
        // Cancelled because the reading side ended.
    }
    close_socket(*ws);
}

}  // namespace

asio::awaitable<void> handle_audio_client(std::shared_ptr<WebSocket> ws, ServerState state) {
    auto registration = close_with_session(state, ws);
    const auto header = audio_header(state.inputs->channels, state.inputs->sample_rate);
    ws->text(true);
    auto [ec, n] = co_await ws->async_write(asio::buffer(header), tuple_awaitable);
    if (ec) co_return;
    auto rx = state.inputs->audio_tx.subscribe();
    co_await (discard_incoming(ws) || forward_chunks(ws, rx));
}

}  // namespace vantrel::server
