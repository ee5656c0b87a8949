// Strict reading of one upward message: the members of its top-level object
// that the messages use, with how often each was given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel::protocol_detail {

// The member names any message kind uses; other members are never kept.
enum class Name : std::size_t { type, vw, vh, x, y, button, dx, dy, key, down, s, caps, tablet, secret, count };

// A number as written, so that integers and floats are told apart exactly.
struct NumberText {
    std::string text;
    double parser_value = 0;  // the parser's own conversion, used when the text under- or overflows a double
};
// Null, an object or an array: never a valid value for a member the messages use.
struct OtherValue {};
// The strings of an array, as far as the bounds below allow; other entries are skipped.
using StringList = std::vector<std::string>;

using MemberValue = std::variant<OtherValue, bool, std::string, NumberText, StringList>;

struct Member {
    std::size_t times = 0;  // how often the member was given
    MemberValue value;      // its first value
};

using Members = std::array<Member, static_cast<std::size_t>(Name::count)>;

// Deepest nesting of objects and arrays read, the top-level object included;
// the messages themselves are flat.
inline constexpr std::size_t max_nesting = 8;

// An array of strings keeps at most this many, each of at most this many
// bytes: longer strings and the entries after the limit are skipped.
inline constexpr std::size_t max_list_strings = 16;
inline constexpr std::size_t max_list_string_size = 32;

// The members of the text's single top-level object, or nothing when the text is
// not exactly one JSON object with only JSON white space around it.
std::optional<Members> read_members(std::string_view text);

// The member given exactly once, or nothing when missing or repeated.
const MemberValue* single(const Members& members, Name name);

std::optional<std::string> as_string(const Members& members, Name name);
std::optional<bool> as_bool(const Members& members, Name name);
// The strings of an array member; empty when missing, repeated or not an array.
StringList as_strings(const Members& members, Name name);
// An integer without fraction, exponent or minus sign (except "-0") up to max.
std::optional<std::uint64_t> as_unsigned(const Members& members, Name name, std::uint64_t max);
// Any number that a finite 64-bit float can hold; numbers too small to be told from zero read as zero.
std::optional<double> as_double(const Members& members, Name name);

}  // namespace vantrel::protocol_detail
