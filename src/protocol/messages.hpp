// The tablet's messages on the stream socket: the greeting and the input.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

struct Hello {
    std::string type;  // the caller requires exactly "hello"
    std::uint32_t vw = 0;
    std::uint32_t vh = 0;
    // What the viewer understands beyond whole pictures ("regions", "cursor",
    // "lossless"); unknown names are kept and ignored by the caller.
    std::vector<std::string> caps = {};
    // Which tablet the page is on, kept by the page across reconnects:
    // 8 to 64 letters, digits, '-' or '_'; anything else reads as none.
    std::string tablet = {};
    // The secret the computer gave this tablet with its screen: 16 to 64 of
    // the same characters; anything else reads as none.
    std::string secret = {};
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

// The page could not draw what it was sent (a picture it failed to decode):
// its canvas is no longer the picture, and it asks for a whole one.
struct Refresh {
    bool operator==(const Refresh&) const = default;
};

using ClientMsg = std::variant<Hello, Move, Down, Up, Scroll, Key, Text, Refresh>;

}  // namespace vantrel
