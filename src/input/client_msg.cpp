/*
 * Parses the tablet's JSON text messages into typed ClientMsg values, and writes the computer's
 * cursor and update messages as JSON text. Both readers first split the text into members, then
 * dispatch on the string member "type". by_kind builds one variant alternative per known type from
 * helpers, each of which yields nothing when a required member is missing or of the wrong kind.
 * The writers share cursor_members, which leaves the object open so update_message can append
 * rects and shape before closing it.
 */
#include "input/client_msg.hpp"

#include <limits>

#include "input/json_members.hpp"

namespace vantrel {
namespace {

using input_detail::as_bool;
using input_detail::as_double;
using input_detail::as_string;
using input_detail::as_unsigned;
using input_detail::Members;
using input_detail::Name;

// Upper bounds handed to as_unsigned for fields that are then narrowed to 32 and 8 bits.
constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t u8_max = std::numeric_limits<std::uint8_t>::max();

// The type is stored as given. read_hello does not check that it is "hello", so any message with a
// string type and both vw and vh reads as a Hello.
std::optional<Hello> hello_from(const Members& m, std::string type) {
    auto vw = as_unsigned(m, Name::vw, u32_max);
    auto vh = as_unsigned(m, Name::vh, u32_max);
    if (!vw || !vh) return std::nullopt;
    // Capabilities are optional: a list that cannot be read is as none.
    return Hello{std::move(type), static_cast<std::uint32_t>(*vw), static_cast<std::uint32_t>(*vh),
                 input_detail::as_strings(m, Name::caps)};
}

struct Point {
    double x, y;
};
std::optional<Point> point_from(const Members& m) {
    auto x = as_double(m, Name::x);
    auto y = as_double(m, Name::y);
    if (!x || !y) return std::nullopt;
    return Point{*x, *y};
}

template <class ButtonMsg>
std::optional<ClientMsg> button_from(const Members& m) {
    auto at = point_from(m);
    auto button = as_unsigned(m, Name::button, u8_max);
    if (!at || !button) return std::nullopt;
    return ButtonMsg{at->x, at->y, static_cast<std::uint8_t>(*button)};
}

// An unknown type, or a known one with a missing or ill-typed member, ends in nullopt. The hello
// branch falls through to the final return when its fields fail.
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
    }
    return std::nullopt;
}

// The cursor message without its closing brace.
std::string cursor_members(const Frame& frame) {
    std::string out;
    out.reserve(64);
    out += "{\"x\":";
    out += std::to_string(frame.x);
    out += ",\"y\":";
    out += std::to_string(frame.y);
    out += ",\"visible\":";
    out += frame.visible ? "true" : "false";
    out += ",\"w\":";
    out += std::to_string(frame.w);
    out += ",\"h\":";
    out += std::to_string(frame.h);
    return out;
}

}  // namespace

std::optional<Hello> read_hello(std::string_view text) {
    auto members = input_detail::read_members(text);
    if (!members) return std::nullopt;
    auto type = as_string(*members, Name::type);
    if (!type) return std::nullopt;
    return hello_from(*members, std::move(*type));
}

std::optional<ClientMsg> read_client_msg(std::string_view text) {
    auto members = input_detail::read_members(text);
    if (!members) return std::nullopt;
    auto type = as_string(*members, Name::type);
    if (!type) return std::nullopt;
    return by_kind(*members, *type);
}

std::string cursor_message(const Frame& frame) {
    std::string out = cursor_members(frame);
    out += '}';
    return out;
}

std::string update_message(const Frame& frame, std::span<const platform::PixelRect> rects,
                           const platform::PointerShape* shape) {
    std::string out = cursor_members(frame);
    // Example: x 10, y 20, visible, w 800, h 600, one rect 0,0,800,600 and no shape give
    // {"x":10,"y":20,"visible":true,"w":800,"h":600,"rects":[[0,0,800,600]]}. An empty span still
    // writes "rects":[].
    out.reserve(out.size() + 16 + rects.size() * 24);
    out += ",\"rects\":[";
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (i) out += ',';
        out += '[' + std::to_string(rects[i].x) + ',' + std::to_string(rects[i].y) + ',' +
               std::to_string(rects[i].width) + ',' + std::to_string(rects[i].height) + ']';
    }
    out += ']';
    if (shape) {
        out += ",\"shape\":[" + std::to_string(shape->hot_x) + ',' + std::to_string(shape->hot_y) + ',' +
               std::to_string(shape->width) + ',' + std::to_string(shape->height) + ']';
    }
    out += '}';
    return out;
}

}  // namespace vantrel
