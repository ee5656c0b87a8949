// The route table: what the server answers to one request header, or which
// socket it upgrades to, or that the PIN form must be read first.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/server_state.hpp"

namespace vantrel::server {

namespace http = boost::beast::http;
using RequestHeader = http::request<http::empty_body>;
using Response = http::response<http::string_body>;

enum class SocketKind { stream, audio };

// Exactly one of the first three is set.
struct RouteDecision {
    std::optional<Response> response;
    std::optional<SocketKind> upgrade;
    bool read_pair_form = false;
    bool authenticated = false;  // the request carried the session's token
};

// Largest PIN form body read; larger ones are refused with 413.
inline constexpr std::size_t pair_form_body_limit = 16 * 1024;

RouteDecision route(const RequestHeader& request, const ServerState& state);

// The answer to POST "/pair" once its body has been read; paired when it
// hands out the token.
struct PairAnswer {
    Response response;
    bool paired = false;
};
PairAnswer pair_submit_response(const RequestHeader& request, std::string_view body, const ServerState& state);

// 413 or 400 when the PIN form body could not be read.
Response body_refusal(const RequestHeader& request, bool too_large, std::string_view reason);

}  // namespace vantrel::server
