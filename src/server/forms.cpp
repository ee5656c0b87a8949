#include "server/forms.hpp"

namespace vantrel::server {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding as browsers and form libraries do it: "+" is a space, "%XY"
// the byte XY, and a "%" not followed by two hex digits stays as it is (a
// stray escape in a field nobody reads must not refuse the request).
std::string decode(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && hex_digit(encoded[i + 1]) >= 0 &&
                   hex_digit(encoded[i + 2]) >= 0) {
            out += char(hex_digit(encoded[i + 1]) * 16 + hex_digit(encoded[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The decoded value of key, nothing when absent, an error when given twice.
std::expected<std::optional<std::string>, std::string> single_field(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const auto pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        if (decode(pair.substr(0, eq)) != key) continue;
        if (found) return std::unexpected("duplicate field `" + std::string(key) + "`");
        found = decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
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
