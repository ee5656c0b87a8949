// The two url-encoded inputs of the routes: the token query of the guarded
// routes and the PIN form. Errors are the parser's texts ("duplicate field `t`").
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::server {

// Query of "/", "/stream", "/audio", "/manifest.json"; other keys are ignored.
struct TokenQuery {
    std::optional<std::string> t;
};

// Body of POST "/pair"; other keys are ignored.
struct PairForm {
    std::string pin;
};

// Reads application/x-www-form-urlencoded text (percent escapes and "+" decoded).
std::expected<TokenQuery, std::string> read_token_query(std::string_view query);
std::expected<PairForm, std::string> read_pair_form(std::string_view body);

}  // namespace vantrel::server
