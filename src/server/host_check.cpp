#include "server/host_check.hpp"


#include <algorithm>
#include <array>

#include <boost/asio/ip/address.hpp>

#include "platform/os.hpp"

namespace vantrel::server {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

bool is_port(std::string_view s) {
    return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The host part of "host[:port]" with its brackets, or nothing when the port is malformed.
std::optional<std::string_view> host_part(std::string_view authority) {
    // A bracketed host keeps its brackets: "[::1]:8080" gives "[::1]". An unbracketed "::1" is
    // rejected below, because ":1" after the first colon is not a port.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const auto rest = authority.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && is_port(rest.substr(1)))) return std::nullopt;
        return authority.substr(0, close + 1);
    }
    // The first colon splits an unbracketed host, so "a:b:80" fails, since "b:80" is not all
    // digits.
    const auto colon = authority.find(':');
    if (colon == std::string_view::npos) return authority;
    if (!is_port(authority.substr(colon + 1))) return std::nullopt;
    return authority.substr(0, colon);
}

bool ip_literal(std::string_view host) {
    boost::system::error_code ec;
    if (host.starts_with('[') && host.ends_with(']')) {
        auto v6 = boost::asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
        // A zone such as "%eth0" makes scope_id nonzero, so that host falls through to the name
        // comparison and matches no name.
        return !ec && v6.scope_id() == 0;
    }
    boost::asio::ip::make_address_v4(std::string(host), ec);
    return !ec;
}

// The "scheme://authority" of an Origin or Referer value, authority in its original case.
std::optional<std::string_view> http_authority(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (url.size() < scheme.size() || !same_ignoring_case(url.substr(0, scheme.size()), scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    return url.substr(0, url.find_first_of("/?#"));
}

}  // namespace

std::vector<std::string> default_host_names(std::optional<std::string_view> own_name) {
    std::vector<std::string> names{"localhost", std::string(service_host_name)};
    if (own_name && !own_name->empty()) {
        names.emplace_back(*own_name);
        // For "desk", both "desk" and "desk.local" are added. For "desk.local", only that name is
        // added.
        if (!own_name->ends_with(".local")) names.push_back(std::string(*own_name) + ".local");
    }
    return names;
}

std::optional<std::string> own_host_name() { return platform::host_name(); }

bool host_allowed(std::string_view host, const std::vector<std::string>& names) {
    auto part = host_part(host);
    if (!part || part->empty()) return false;
    if (ip_literal(*part)) return true;
    std::string_view name = *part;
    // One final dot is dropped, so "localhost." matches "localhost" but "localhost.." does not.
    if (name.ends_with('.')) name.remove_suffix(1);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_ignoring_case(n, name); });
}

bool same_site_post(std::optional<std::string_view> origin, std::optional<std::string_view> referer,
                    std::string_view host) {
    // An opaque origin ("null") is never one of the server's own pages.
    const auto source = origin ? origin : referer;
    // A request with neither header passes.
    if (!source) return true;
    const auto authority = http_authority(*source);
    return authority && same_ignoring_case(*authority, host);
}

bool same_site_socket(std::optional<std::string_view> origin, std::string_view host) {
    // Every browser sends an Origin with an upgrade, so a Referer adds nothing.
    return same_site_post(origin, std::nullopt, host);
}

}  // namespace vantrel::server
