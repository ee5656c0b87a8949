#include "server/pairing.hpp"

#include <algorithm>
#include <cstddef>

namespace vantrel::server {

std::string pair_submit(SharedPinGuard& shared, const MonotonicClock& clock, std::string_view submitted,
                        std::string_view pin, std::string_view token) {
    std::lock_guard lock(shared.mutex);
    auto& g = shared.guard;
    const auto now = clock ? clock() : std::chrono::steady_clock::now();
    if (g.locked_until) {
        if (now < *g.locked_until) return "/pair?err=locked";
        g.failures = 0;
        g.locked_until.reset();
    }
    // After one pairing every submission counts as wrong, the right PIN too.
    if (!g.used && trim_unicode_space(submitted) == pin) {
        g.used = true;
        return "/?t=" + std::string(token);
    }
    ++g.failures;
    if (g.failures > pin_failures_allowed) {
        // Lock-outs grow so that patient guessing gets nowhere within a session.
        g.locked_until = now + lockout_length(++g.lockouts);
        return "/pair?err=locked";
    }
    return "/pair?err=wrong";
}

std::chrono::seconds lockout_length(std::uint32_t n) {
    auto length = pin_lockout;
    for (std::uint32_t i = 1; i < n && length < pin_lockout_longest; ++i) length *= 2;
    return std::min(length, pin_lockout_longest);
}

namespace {

bool is_unicode_space(char32_t c) {
    switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A);
    }
}

// Length of the valid UTF-8 sequence starting at s[i] and its code point, or 0.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    out = c;
    return len;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    char32_t c = 0;
    while (!text.empty()) {
        const auto len = decode_at(text, 0, c);
        if (len == 0 || !is_unicode_space(c)) break;
        text.remove_prefix(len);
    }
    while (!text.empty()) {
        // Find the start of the last sequence: at most four bytes back.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto len = decode_at(text, start, c);
        if (len == 0 || start + len != text.size() || !is_unicode_space(c)) break;
        text.remove_suffix(len);
    }
    return text;
}

bool token_matches(const std::optional<std::string>& given, std::string_view token) {
    if (!given || given->empty() || token.empty()) return false;
    // Every byte of the token is compared whatever the earlier ones gave.
    unsigned diff = given->size() != token.size() ? 1u : 0u;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const auto g = i < given->size() ? static_cast<unsigned char>((*given)[i]) : 0u;
        diff |= g ^ static_cast<unsigned char>(token[i]);
    }
    return diff == 0;
}

}  // namespace vantrel::server
