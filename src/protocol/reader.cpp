/*
 * Turns one upward message's text into a typed message: read_members parses the strict JSON into
 * one slot per known member name, the "type" string is read, and the kind's required members are
 * then checked for type and range through the as_* helpers. Any failure along the way gives
 * nothing. read_hello skips the kind check, so any "type" string becomes a Hello once vw and vh
 * read.
 */
#include "protocol/reader.hpp"

#include <limits>

#include "protocol/json_members.hpp"

namespace vantrel {
namespace {

using protocol_detail::as_bool;
using protocol_detail::as_double;
using protocol_detail::as_string;
using protocol_detail::as_unsigned;
using protocol_detail::Members;
using protocol_detail::Name;

// as_unsigned refuses anything above these bounds, so the static_casts to uint32_t and uint8_t
// below never truncate.
constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t u8_max = std::numeric_limits<std::uint8_t>::max();

// A tablet's id names a screen kept for it: short, and only characters that
// mean nothing anywhere it may be written.
std::string plain_from(const Members& m, Name name, std::size_t shortest) {
    // Missing, repeated, too short, longer than 64 bytes or holding any other character all give
    // the empty string; a 5-character tablet id such as "ab-12" is under the 8 required and reads
    // as none.
    auto id = as_string(m, name);
    if (!id || id->size() < shortest || id->size() > 64) return {};
    for (char c : *id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_';
        if (!plain) return {};
    }
    return std::move(*id);
}

// Only vw and vh are required; the type is passed through unchecked.
std::optional<Hello> hello_from(const Members& m, std::string type) {
    auto vw = as_unsigned(m, Name::vw, u32_max);
    auto vh = as_unsigned(m, Name::vh, u32_max);
    if (!vw || !vh) return std::nullopt;
    // Capabilities and the tablet are optional: what cannot be read is as none.
    return Hello{std::move(type), static_cast<std::uint32_t>(*vw), static_cast<std::uint32_t>(*vh),
                 protocol_detail::as_strings(m, Name::caps), plain_from(m, Name::tablet, 8),
                 plain_from(m, Name::secret, 16)};
}

struct Point {
    double x, y;
};
// Both coordinates must read as numbers, or there is no point.
std::optional<Point> point_from(const Members& m) {
    auto x = as_double(m, Name::x);
    auto y = as_double(m, Name::y);
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

template <class ButtonMsg>
std::optional<ClientMsg> button_from(const Members& m) {
    auto at = point_from(m);
    // A button above 255, negative or fractional gives nothing for the whole message.
    auto button = as_unsigned(m, Name::button, u8_max);
    if (!at || !button) return std::nullopt;
    return ButtonMsg{at->x, at->y, static_cast<std::uint8_t>(*button)};
}

// An unknown type, or a known one whose member is missing, repeated or of the wrong kind, falls
// through to nothing; a refresh needs no members and accepts any others.
std::optional<ClientMsg> by_kind(const Members& m, const std::string& type) {
    if (type == "hello") {
        if (auto h = hello_from(m, type)) return *h;
    } else if (type == "move") {
        if (auto at = point_from(m)) return Move{at->x, at->y};
    } else if (type == "down") {
        return button_from<Down>(m);
    } else if (type == "up") {
        return button_from<Up>(m);
    } else if (type == "scroll") {
        auto dx = as_double(m, Name::dx);
        auto dy = as_double(m, Name::dy);
        if (dx && dy) return Scroll{*dx, *dy};
    } else if (type == "key") {
        auto key = as_string(m, Name::key);
        auto down = as_bool(m, Name::down);
        if (key && down) return Key{std::move(*key), *down};
    } else if (type == "text") {
        if (auto s = as_string(m, Name::s)) return Text{std::move(*s)};
    } else if (type == "refresh") {
        return Refresh{};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Hello> read_hello(std::string_view text) {
    auto members = protocol_detail::read_members(text);
    if (!members) return std::nullopt;
    // A missing or repeated "type", or one that is not a string, gives nothing.
    auto type = as_string(*members, Name::type);
    if (!type) return std::nullopt;
    return hello_from(*members, std::move(*type));
}

std::optional<ClientMsg> read_client_msg(std::string_view text) {
    auto members = protocol_detail::read_members(text);
    if (!members) return std::nullopt;
    auto type = as_string(*members, Name::type);
    if (!type) return std::nullopt;
    return by_kind(*members, *type);
}

}  // namespace vantrel
