/*
 * Decodes UTF-8 by hand into scalar values and re-encodes them as UTF-16 for the platform's text
 * events. The one decoder serves both the conversion and the one-character test that apply_input
 * uses for key names.
 */
#include "input/utf.hpp"

namespace vantrel::input {

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;  // below this the form is overlong
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // pos is below size here, so the subtraction cannot wrap, and a sequence cut short at the end
    // fails without reading past it.
    if (text.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[pos + i]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (c & 0x3F);
    }
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9. C0 80 decodes to 0, but 0 is below 0x80,
    // so it is rejected as overlong.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    pos += length;
    return value;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto scalar = decode_utf8(text, pos);
        if (!scalar) {
            out.push_back(u'\uFFFD');
            // Advances one byte only, so each bad byte yields its own U+FFFD and decoding resumes
            // at the next byte.
            ++pos;
        } else if (*scalar < 0x10000) {
            out.push_back(static_cast<char16_t>(*scalar));
        } else {
            // Example: U+1F600 gives v = 0xF600, then 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 =
            // DE00.
            const char32_t v = *scalar - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

bool is_single_scalar(std::string_view text) {
    std::size_t pos = 0;
    return decode_utf8(text, pos).has_value() && pos == text.size();
}

}  // namespace vantrel::input
