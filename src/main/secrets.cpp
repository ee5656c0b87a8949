/*
 * Maps raw OS random draws to the token and the PIN by multiplying and shifting. Draws whose low
 * half falls in the biased remainder are rejected and drawn again.
 */
#include "main/secrets.hpp"

#include <cstdio>

#include "platform/os.hpp"

namespace vantrel {
namespace {

template <class T>
T os_draw() {
    T value;
    platform::fill_random(std::as_writable_bytes(std::span(&value, 1)));
    return value;
}

constexpr std::size_t token_length = 24;

}  // namespace

std::string token_from_draws(const std::function<std::uint64_t()>& draw64) {
    static_assert(token_alphabet.size() == 56);
    constexpr unsigned __int128 n = token_alphabet.size();
    // Largest accepted low half: n * 2^58 - 1, so every index is equally likely.
    constexpr std::uint64_t limit = std::uint64_t(n << 58) - 1;
    std::string token;
    token.reserve(token_length);
    while (token.size() < token_length) {
        // The high 64 bits of draw×56 are the index, 0 to 55. For example, a draw of 2^63 gives
        // index 28 with a low half of 0, which is accepted.
        const unsigned __int128 product = draw64() * n;
        if (static_cast<std::uint64_t>(product) > limit) continue;
        token.push_back(token_alphabet[static_cast<std::size_t>(product >> 64)]);
    }
    return token;
}

std::string pin_from_draws(const std::function<std::uint32_t()>& draw32) {
    constexpr std::uint64_t n = 1'000'000;
    constexpr std::uint32_t limit = std::uint32_t(n << 12) - 1;  // 0xF423FFFF
    for (;;) {
        // The high 32 bits of draw×1,000,000 range from 0 to 999,999. For example, a draw of 2^31
        // gives 500000.
        const std::uint64_t product = draw32() * n;
        if (static_cast<std::uint32_t>(product) > limit) continue;
        const auto value = static_cast<unsigned>(product >> 32);
        char digits[7];
        // Zero padding keeps six digits: the value 42 becomes "000042".
        std::snprintf(digits, sizeof digits, "%06u", value);
        return std::string(digits, 6);
    }
}

// os_draw fills each value with fill_random bytes, and it is called again after every rejection.
std::string generate_token() { return token_from_draws(os_draw<std::uint64_t>); }

std::string generate_pin() { return pin_from_draws(os_draw<std::uint32_t>); }

}  // namespace vantrel
