// The two upgraded sockets: the stream socket (frames down, input up) and the
// audio socket (header, then PCM chunks). Each runs on its connection's strand.
#pragma once

#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/server_state.hpp"
#include "server/session_end.hpp"

namespace vantrel::server {

using WebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// Serves one tablet's "/stream" socket until it closes or the session ends.
boost::asio::awaitable<void> handle_client(std::shared_ptr<WebSocket> ws, ServerState state);

// Serves one tablet's "/audio" socket until a send fails, the channel closes
// or the session ends.
boost::asio::awaitable<void> handle_audio_client(std::shared_ptr<WebSocket> ws, ServerState state);

// The longest start of a text that fits a close frame's reason (123 bytes)
// without cutting a character: a browser fails a connection whose close
// reason is not UTF-8, and the page would never read why.
std::string_view close_reason_text(std::string_view reason);

// Closes the socket under the handler's feet: its pending reads and writes fail.
void close_socket(WebSocket& ws);

// Registers the socket with the session end: when the session ends, the
// socket is closed on its own strand (the closing thread never waits).
SessionEnd::Registration close_with_session(const ServerState& state, const std::shared_ptr<WebSocket>& ws);

}  // namespace vantrel::server
