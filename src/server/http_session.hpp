// One accepted HTTP connection: requests served one after another on the
// connection's strand until the browser closes it or a socket takes it over.
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "server/connection_limiter.hpp"
#include "server/server_state.hpp"

namespace vantrel::server {

// Ends the connection on its own strand, from any thread, whatever it waits
// for; nothing once it has ended.
std::function<void()> connection_closer(const std::shared_ptr<boost::beast::tcp_stream>& stream);

// The lease keeps the connection counted until it ends, upgraded sockets
// included; the connection tells it when a request shows the token or the PIN.
boost::asio::awaitable<void> serve_connection(std::shared_ptr<boost::beast::tcp_stream> stream, ServerState state,
                                              ConnectionLimiter::Lease lease);

}  // namespace vantrel::server
