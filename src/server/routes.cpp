#include "server/routes.hpp"

#include <string>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include "server/forms.hpp"
#include "server/host_check.hpp"
#include "web/web_assets.hpp"

namespace vantrel::server {
namespace {

constexpr std::string_view plain_text = "text/plain; charset=utf-8";
constexpr std::string_view html = "text/html; charset=utf-8";

Response answer(const RequestHeader& req, http::status status, std::string_view content_type = {},
                std::string_view body = {}) {
    Response res(status, req.version());
    // Pages and redirects carry the token or lead to it, so no answer (but
    // the icon's caching) may be framed by another page (the PIN page under
    // a decoy), kept on disk, named in a Referer to the next site, or read as
    // another type than it says.
    res.set("Content-Security-Policy", "frame-ancestors 'none'");
    res.set("Referrer-Policy", "same-origin");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    if (!content_type.empty()) res.set(http::field::content_type, content_type);
    res.body() = std::string(body);
    res.prepare_payload();
    return res;
}

Response redirect(const RequestHeader& req, std::string_view location) {
    Response res = answer(req, http::status::see_other);
    res.set(http::field::location, location);
    return res;
}

Response document(const RequestHeader& req, std::string_view name, std::string_view content_type) {
    auto bytes = web::asset(name);
    if (!bytes) return answer(req, http::status::not_found);
    return answer(req, http::status::ok, content_type, *bytes);
}

// A page in the computer's words, filled when the server started (a state
// made without make_server_state fills it here).
Response served_page(const RequestHeader& req, const ServerState& state, std::string ServedPages::*page) {
    if (state.pages) {
        const std::string& text = (*state.pages).*page;
        if (text.empty()) return answer(req, http::status::not_found);
        return answer(req, http::status::ok, html, text);
    }
    const ServedPages filled = make_served_pages(state.inputs ? state.inputs->wording : platform::HostWording{});
    if ((filled.*page).empty()) return answer(req, http::status::not_found);
    return answer(req, http::status::ok, html, filled.*page);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool connection_has_upgrade(const RequestHeader& req) {
    for (auto [it, end] = req.equal_range(http::field::connection); it != end; ++it)
        for (auto token : http::token_list(it->value()))
            if (equals_ignoring_case(token, "upgrade")) return true;
    return false;
}

bool header_is(const RequestHeader& req, http::field field, std::string_view value) {
    auto it = req.find(field);
    return it != req.end() && equals_ignoring_case(it->value(), value);
}

// The WebSocket upgrade extraction, before any access check.
std::optional<Response> refuse_upgrade(const RequestHeader& req) {
    if (req.method() != http::verb::get)
        return answer(req, http::status::method_not_allowed, plain_text, "Request method must be `GET`");
    if (!connection_has_upgrade(req))
        return answer(req, http::status::bad_request, plain_text, "Connection header did not include 'upgrade'");
    if (!header_is(req, http::field::upgrade, "websocket"))
        return answer(req, http::status::bad_request, plain_text, "`Upgrade` header did not include 'websocket'");
    if (!header_is(req, http::field::sec_websocket_version, "13"))
        return answer(req, http::status::bad_request, plain_text,
                      "`Sec-WebSocket-Version` header did not include '13'");
    if (req.find(http::field::sec_websocket_key) == req.end())
        return answer(req, http::status::bad_request, plain_text, "`Sec-WebSocket-Key` header missing");
    // HTTP/1.0 has no protocol switch.
    if (req.version() < 11)
        return answer(req, http::status::upgrade_required, plain_text,
                      "WebSocket request couldn't be upgraded since no upgrade state was present");
    return std::nullopt;
}

// The token query, or the 400 refusal of a malformed one.
std::expected<TokenQuery, Response> token_query(const RequestHeader& req, std::string_view query) {
    auto q = read_token_query(query);
    if (!q)
        return std::unexpected(
            answer(req, http::status::bad_request, plain_text, "Failed to deserialize query string: " + q.error()));
    return *q;
}

bool is_form_content_type(const RequestHeader& req) {
    auto it = req.find(http::field::content_type);
    if (it == req.end()) return false;
    std::string_view value = it->value();
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    return equals_ignoring_case(value, "application/x-www-form-urlencoded");
}

Response method_not_allowed(const RequestHeader& req, std::string_view allow) {
    Response res = answer(req, http::status::method_not_allowed);
    res.set(http::field::allow, allow);
    return res;
}

RouteDecision respond(Response res) { return RouteDecision{std::move(res), std::nullopt, false}; }

std::optional<std::string_view> field_value(const RequestHeader& req, http::field field) {
    auto it = req.find(field);
    if (it == req.end()) return std::nullopt;
    return it->value();
}

// The GET routes; HEAD is answered by them and loses the body afterwards.
RouteDecision get_route(const RequestHeader& req, std::string_view path, std::string_view query,
                        const ServerState& state) {
    const auto& token = state.inputs->token;
    auto admitted = [](Response res) { return RouteDecision{std::move(res), std::nullopt, false, true}; };
    if (path == "/") {
        auto q = token_query(req, query);
        if (!q) return respond(std::move(q.error()));
        if (!token_matches(q->t, token)) return respond(redirect(req, "/pair"));
        return admitted(served_page(req, state, &ServedPages::viewer));
    }
    if (path == "/stream" || path == "/audio") {
        if (auto refusal = refuse_upgrade(req)) return respond(std::move(*refusal));
        // Another site's page holding a leaked token must not watch or drive
        // the desktop through the visitor's browser; checked before the token
        // so that such a page learns nothing of it either.
        if (!same_site_socket(field_value(req, http::field::origin), field_value(req, http::field::host).value_or("")))
            return respond(answer(req, http::status::forbidden, plain_text, "cross-site socket"));
        auto q = token_query(req, query);
        if (!q) return respond(std::move(q.error()));
        if (!token_matches(q->t, token))
            return respond(answer(req, http::status::unauthorized, plain_text, "invalid pairing token"));
        return RouteDecision{std::nullopt, path == "/stream" ? SocketKind::stream : SocketKind::audio, false, true};
    }
    if (path == "/manifest.json") {
        auto q = token_query(req, query);
        if (!q) return respond(std::move(q.error()));
        if (!token_matches(q->t, token)) return respond(answer(req, http::status::unauthorized));
        return admitted(document(req, "manifest.json", "application/manifest+json"));
    }
    if (path == "/apple-touch-icon.png") {
        auto icon = document(req, "apple-touch-icon.png", "image/png");
        icon.erase(http::field::cache_control);  // no secret in it; the home screen may keep it
        return respond(std::move(icon));
    }
    // "/pair": the page ignores its query; its script reads "err".
    return respond(served_page(req, state, &ServedPages::pair));
}

}  // namespace

RouteDecision route(const RequestHeader& req, const ServerState& state) {
    // A page that a foreign name was rebound onto gets none of the routes.
    const auto host = field_value(req, http::field::host);
    if (!host || !host_allowed(*host, state.options->host_names))
        return respond(answer(req, http::status::misdirected_request, plain_text, "unknown host"));

    const std::string_view target = req.target();
    const auto question = target.find('?');
    const auto path = target.substr(0, question);
    const auto query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);

    const bool get_only = path == "/" || path == "/stream" || path == "/audio" || path == "/manifest.json" ||
                          path == "/apple-touch-icon.png";
    const bool pair = path == "/pair";
    if (!get_only && !pair) return respond(answer(req, http::status::not_found));

    const auto method = req.method();
    if (pair && method == http::verb::post) {
        // Another site's page may post guesses; they neither count nor lock the PIN.
        if (!same_site_post(field_value(req, http::field::origin), field_value(req, http::field::referer), *host))
            return respond(answer(req, http::status::forbidden, plain_text, "cross-site form"));
        if (!is_form_content_type(req))
            return respond(answer(req, http::status::unsupported_media_type, plain_text,
                                  "Form requests must have `Content-Type: application/x-www-form-urlencoded`"));
        return RouteDecision{std::nullopt, std::nullopt, true};
    }
    if (method != http::verb::get && method != http::verb::head)
        return respond(method_not_allowed(req, pair ? "GET,HEAD,POST" : "GET,HEAD"));

    auto decision = get_route(req, path, query, state);
    if (method == http::verb::head && decision.response) {
        // Same header as GET, Content-Length included, without the body.
        decision.response->body().clear();
    }
    return decision;
}

PairAnswer pair_submit_response(const RequestHeader& req, std::string_view body, const ServerState& state) {
    auto form = read_pair_form(body);
    if (!form)
        return {answer(req, http::status::unprocessable_entity, plain_text,
                       "Failed to deserialize form body: " + form.error())};
    const auto& in = *state.inputs;
    const auto location = pair_submit(*state.pin_guard, in.clock, form->pin, in.pin, in.token);
    // Only the pairing answer leads to the viewer page; the refusals lead back to "/pair".
    return {redirect(req, location), location.starts_with("/?")};
}

Response body_refusal(const RequestHeader& req, bool too_large, std::string_view reason) {
    return answer(req, too_large ? http::status::payload_too_large : http::status::bad_request, plain_text,
                  "Failed to buffer the request body: " + std::string(reason));
}

}  // namespace vantrel::server
