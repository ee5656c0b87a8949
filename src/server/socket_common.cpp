/*
 * Trims close reasons so they stay valid UTF-8, closes a WebSocket's underlying TCP socket, and
 * ties that close to the session's end by posting it onto the socket's own executor.
 */
#include <boost/asio/post.hpp>

#include "server/socket_handlers.hpp"

namespace vantrel::server {

std::string_view close_reason_text(std::string_view reason) {
    // A close frame's payload may be 125 bytes, and the 2-byte close code takes two of them.
    constexpr std::size_t limit = 123;
    if (reason.size() <= limit) return reason;
    // reason[limit] exists because size exceeds limit; if it is a continuation byte, the character
    // straddling the cut is dropped whole.
    std::size_t end = limit;
    // Back off over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80) --end;
    return reason.substr(0, end);
}

void close_socket(WebSocket& ws) {
    boost::system::error_code ec;
    boost::beast::get_lowest_layer(ws).socket().close(ec);
}

SessionEnd::Registration close_with_session(const ServerState& state, const std::shared_ptr<WebSocket>& ws) {
    if (!state.inputs->session_end) return {};
    return state.inputs->session_end->register_connection(
        [weak = std::weak_ptr<WebSocket>(ws), ex = ws->get_executor()] {
            // The weak pointer lets a socket whose handler already finished be freed rather than
            // kept alive by the registration.
            boost::asio::post(ex, [weak] {
                if (auto socket = weak.lock()) close_socket(*socket);
            });
        });
}

}  // namespace vantrel::server
