// A whole raw request as a browser or an attacker sends it: the header as the
// server parses it, the route and access decision, then the PIN form's body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/parser.hpp>

#include "server/host_check.hpp"
#include "server/routes.hpp"

namespace {

using namespace vantrel;
using namespace vantrel::server;

// A fixed clock and fixed token and PIN make each input's route decision depend only on its bytes.
ServerState make_state() {
    ServerInputs inputs{
        .token = "Tok3nAbcDEF456ghiJKL789m",
        .pin = "482913",
        .client_count = std::make_shared<std::atomic<std::uint32_t>>(0),
        .display = std::make_shared<DisplayStream>(nullptr, 30, 52),
        .audio_tx = make_broadcast<AudioChunk>(audio_channel_capacity).first,
        .clock = [] { return std::chrono::steady_clock::time_point(std::chrono::seconds(1000)); },
    };
    ServerOptions options;
    options.host_names = default_host_names("workbench");
    auto connections = ConnectionLimiter::make(options.limits.connections_per_address, options.limits.connections);
    return ServerState{std::make_shared<const ServerInputs>(std::move(inputs)), std::make_shared<SharedPinGuard>(),
                       std::make_shared<const ServerOptions>(std::move(options)), std::move(connections)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once for the process, not per input.
    static const ServerState state = make_state();
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    http::request_parser<http::empty_body> parser;
    // Lifting the body limit stops a large Content-Length from failing the parse; only the header
    // is parsed here.
    parser.body_limit(boost::none);
    boost::beast::error_code ec;
    // used is the count of bytes the parser consumed, so the rest of raw is treated as the body.
    const auto used = parser.put(boost::asio::buffer(raw.data(), raw.size()), ec);
    if (ec || !parser.is_header_done()) return 0;
    auto decision = route(parser.get(), state);
    if (decision.read_pair_form) {
        auto body = raw.substr(used);
        // The body is cut to pair_form_body_limit bytes before the form handler sees it.
        if (body.size() > pair_form_body_limit) body = body.substr(0, pair_form_body_limit);
        (void)pair_submit_response(parser.get(), body, state);
    }
    return 0;
}
