// The stream socket's messages: the tablet's greeting and input messages
// (strict JSON reading) and the cursor message sent with every frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/frame.hpp"

namespace vantrel {

struct Hello {
    std::string type;  // the caller requires exactly "hello"
    std::uint32_t vw = 0;
    std::uint32_t vh = 0;
    // What the viewer understands beyond whole pictures ("regions", "cursor");
    // unknown names are kept and ignored by the caller.
    std::vector<std::string> caps = {};
    bool operator==(const Hello&) const = default;
};

struct Move {
    double x = 0, y = 0;
    bool operator==(const Move&) const = default;
};
struct Down {
    double x = 0, y = 0;
    std::uint8_t button = 0;
    bool operator==(const Down&) const = default;
};
struct Up {
    double x = 0, y = 0;
    std::uint8_t button = 0;
    bool operator==(const Up&) const = default;
};
struct Scroll {
    double dx = 0, dy = 0;
    bool operator==(const Scroll&) const = default;
};
struct Key {
    std::string key;
    bool down = false;
    bool operator==(const Key&) const = default;
};
struct Text {
    std::string s;
    bool operator==(const Text&) const = default;
};

using ClientMsg = std::variant<Hello, Move, Down, Up, Scroll, Key, Text>;

// Reads a greeting; nothing when the text is not a valid Hello (any "type" string is read).
std::optional<Hello> read_hello(std::string_view text);

// Reads any upward message; nothing when invalid.
std::optional<ClientMsg> read_client_msg(std::string_view text);

// {"x":X,"y":Y,"visible":V,"w":W,"h":H} for a frame.
std::string cursor_message(const Frame& frame);

// For a viewer that announced capabilities: the cursor message's members,
// then "rects" with [x,y,w,h] of each JPEG that follows it in this order, and
// "shape" [hot x,hot y,width,height] when the pointer's shape comes first.
std::string update_message(const Frame& frame, std::span<const platform::PixelRect> rects,
                           const platform::PointerShape* shape);

}  // namespace vantrel
