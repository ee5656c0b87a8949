// One accepted HTTP connection: requests served one after another on the
// connection's strand until the browser closes it or a socket takes it over.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "server/connection_limiter.hpp"
#include "server/server_state.hpp"

namespace vantrel::server {

// The lease keeps the connection counted until it ends, upgraded sockets included.
boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket, ServerState state,
                                              ConnectionLimiter::Lease lease);

}  // namespace vantrel::server
