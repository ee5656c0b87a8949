// Which requests come from the server's own pages: the Host a browser names
// (against DNS rebinding) and the site a form is posted or a socket opened
// from (against other sites' pages guessing the PIN or using a leaked token).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::server {

// The name the service is advertised under; the connection URL may carry it.
inline constexpr std::string_view service_host_name = "vantrel.local";

// "localhost", the advertised name, and the computer's own name alone and with ".local".
std::vector<std::string> default_host_names(std::optional<std::string_view> own_name);

// The computer's host name, or nothing when the system gives none.
std::optional<std::string> own_host_name();

// Whether a Host header value names this server: an IPv4 literal, a bracketed
// IPv6 literal or one of the names (any case, an optional final dot), each
// with an optional port.
bool host_allowed(std::string_view host, const std::vector<std::string>& names);

// Whether a form post may count: true when its Origin (or, without one, its
// Referer) is the site the Host header names, or when the browser sent neither.
bool same_site_post(std::optional<std::string_view> origin, std::optional<std::string_view> referer,
                    std::string_view host);

// Whether a WebSocket upgrade may open: true when its Origin is the site the
// Host header names, or when it has none (clients that are no browser).
bool same_site_socket(std::optional<std::string_view> origin, std::string_view host);

}  // namespace vantrel::server
