#include "server/forms.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

namespace vantrel::server {
namespace {

std::expected<std::string, std::string> decode(std::string_view encoded) {
    auto pct = boost::urls::make_pct_string_view(encoded);
    if (!pct) return std::unexpected(std::string("invalid percent-encoding"));
    boost::urls::encoding_opts opts;
    opts.space_as_plus = true;
    boost::urls::decode_view decoded(*pct, opts);
    return std::string(decoded.begin(), decoded.end());
}

// The decoded value of key, nothing when absent, an error when given twice
// or when any pair cannot be decoded.
std::expected<std::optional<std::string>, std::string> single_field(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const auto pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        auto name = decode(pair.substr(0, eq));
        auto value = decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!name) return std::unexpected(name.error());
        if (!value) return std::unexpected(value.error());
        if (*name != key) continue;
        if (found) return std::unexpected("duplicate field `" + std::string(key) + "`");
        found = std::move(*value);
    }
    return found;
}

}  // namespace

std::expected<TokenQuery, std::string> read_token_query(std::string_view query) {
    auto t = single_field(query, "t");
    if (!t) return std::unexpected(t.error());
    return TokenQuery{std::move(*t)};
}

std::expected<PairForm, std::string> read_pair_form(std::string_view body) {
    auto pin = single_field(body, "pin");
    if (!pin) return std::unexpected(pin.error());
    if (!*pin) return std::unexpected(std::string("missing field `pin`"));
    return PairForm{std::move(**pin)};
}

}  // namespace vantrel::server
