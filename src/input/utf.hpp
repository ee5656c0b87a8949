// UTF-8 text as the platform's text events want it (UTF-16 code units).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::input {

// Decodes the UTF-8 scalar at pos and advances past it; nothing (pos unchanged)
// for an ill-formed sequence: overlong forms, surrogates and values above U+10FFFF included.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// UTF-16 with surrogate pairs; each ill-formed byte becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// True when the text is exactly one Unicode scalar value (1 to 4 well-formed UTF-8 bytes).
bool is_single_scalar(std::string_view text);

}  // namespace vantrel::input
