#include "main/secrets.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <set>
#include <vector>

using namespace vantrel;

namespace {

// Hands out the given draws in order and counts how many were taken.
template <class T>
struct Draws {
    std::vector<T> values;
    std::size_t taken = 0;
    std::function<T()> fn() {
        return [this] {
            EXPECT_LT(taken, values.size()) << "more draws than prepared";
            return taken < values.size() ? values[taken++] : T{};
        };
    }
};

// A draw r whose product r * multiplier has exactly the given low half
// (the multiplier's odd part is inverted modulo 2^bits).
template <class T>
T draw_with_low_half(std::uint64_t multiplier, T low) {
    const int shift = std::countr_zero(multiplier);
    EXPECT_EQ(low % (T(1) << shift), 0u) << "no draw gives this low half";
    const T odd = T(multiplier >> shift);
    T inverse = odd;
    for (int i = 0; i < 6; ++i) inverse = T(inverse * T(2 - odd * inverse));
    return T(T(low >> shift) * inverse);
}

// The smallest draw that maps to index k of a range of n values.
std::uint64_t token_draw_for(unsigned k) {
    const unsigned __int128 scaled = (unsigned __int128)k << 64;
    return std::uint64_t((scaled + 55) / 56);
}
std::uint32_t pin_draw_for(std::uint32_t value) {
    return std::uint32_t(((std::uint64_t(value) << 32) + 999'999) / 1'000'000);
}

TEST(TokenMapping, EveryIndexReachesItsAlphabetCharacter) {
    for (unsigned k = 0; k < 56; ++k) {
        Draws<std::uint64_t> d{std::vector<std::uint64_t>(24, token_draw_for(k))};
        EXPECT_EQ(token_from_draws(d.fn()), std::string(24, token_alphabet[k])) << k;
        EXPECT_EQ(d.taken, 24u);
    }
    Draws<std::uint64_t> zero{std::vector<std::uint64_t>(24, 0)};
    EXPECT_EQ(token_from_draws(zero.fn()), std::string(24, 'A'));
}

// The product's low half is a multiple of 8 (56 = 8 * 7), so the threshold
// 0xDFFFFFFFFFFFFFFF itself cannot occur: the nearest values on both sides are used.
TEST(TokenMapping, RejectsDrawsAboveTheThresholdAndDrawsAgain) {
    const auto rejected = draw_with_low_half<std::uint64_t>(56, 0xE000000000000000);
    const auto highest_accepted = draw_with_low_half<std::uint64_t>(56, 0xDFFFFFFFFFFFFFF8);
    ASSERT_EQ(std::uint64_t(rejected * 56), 0xE000000000000000u);
    ASSERT_EQ(std::uint64_t(highest_accepted * 56), 0xDFFFFFFFFFFFFFF8u);
    const char accepted_char = token_alphabet[std::size_t(((unsigned __int128)highest_accepted * 56) >> 64)];

    std::vector<std::uint64_t> values;
    for (int i = 0; i < 24; ++i) {
        values.push_back(rejected);
        values.push_back(~std::uint64_t(0));  // low half 2^64 - 56: rejected too
        values.push_back(highest_accepted);
    }
    Draws<std::uint64_t> d{values};
    EXPECT_EQ(token_from_draws(d.fn()), std::string(24, accepted_char));
    EXPECT_EQ(d.taken, 72u);
}

TEST(PinMapping, ValuesAtTheEdgesKeepSixDigits) {
    struct Case {
        std::uint32_t value;
        std::string text;
    };
    for (auto c : {Case{0, "000000"}, Case{7, "000007"}, Case{42, "000042"}, Case{999, "000999"},
                   Case{4321, "004321"}, Case{99'999, "099999"}, Case{100'000, "100000"},
                   Case{999'999, "999999"}}) {
        Draws<std::uint32_t> d{{pin_draw_for(c.value)}};
        EXPECT_EQ(pin_from_draws(d.fn()), c.text);
        EXPECT_EQ(d.taken, 1u);
    }
}

// Low halves are multiples of 64 (1 000 000 = 64 * 15625): 0xF423FFC0 is the
// largest that can occur below the threshold 0xF423FFFF.
TEST(PinMapping, RejectsDrawsAboveTheThresholdAndDrawsAgain) {
    const auto rejected = draw_with_low_half<std::uint32_t>(1'000'000, 0xF4240000);
    const auto highest_accepted = draw_with_low_half<std::uint32_t>(1'000'000, 0xF423FFC0);
    ASSERT_EQ(std::uint32_t(rejected * 1'000'000u), 0xF4240000u);
    ASSERT_EQ(std::uint32_t(highest_accepted * 1'000'000u), 0xF423FFC0u);
    const auto accepted_value = unsigned((std::uint64_t(highest_accepted) * 1'000'000) >> 32);
    char expected[7];
    std::snprintf(expected, sizeof expected, "%06u", accepted_value);

    Draws<std::uint32_t> d{{rejected, 0xFFFFFFFF, highest_accepted}};
    EXPECT_EQ(pin_from_draws(d.fn()), expected);
    EXPECT_EQ(d.taken, 3u);
}

TEST(Token, HasTwentyFourAlphabetCharactersAllEquallyLikely) {
    const std::set<char> alphabet(token_alphabet.begin(), token_alphabet.end());
    ASSERT_EQ(alphabet.size(), 56u);
    for (char banned : std::string("IOlo01")) EXPECT_FALSE(alphabet.count(banned)) << banned;

    constexpr int tokens = 4000;
    std::map<char, int> counts;
    std::set<std::string> seen;
    for (int i = 0; i < tokens; ++i) {
        const auto token = generate_token();
        ASSERT_EQ(token.size(), 24u);
        for (char c : token) {
            ASSERT_TRUE(alphabet.count(c)) << token;
            ++counts[c];
        }
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), std::size_t(tokens)) << "tokens repeat";
    ASSERT_EQ(counts.size(), 56u) << "some characters never occur";
    // About 1714 each with a standard deviation near 41: a fault, not chance, leaves these bounds.
    const double expected = tokens * 24.0 / 56;
    for (const auto& [c, n] : counts) {
        EXPECT_GT(n, expected * 0.75) << c;
        EXPECT_LT(n, expected * 1.25) << c;
    }
}

TEST(Pin, IsSixDigitsSpreadOverTheWholeRange) {
    std::map<char, int> first_digits;
    for (int i = 0; i < 2000; ++i) {
        const auto pin = generate_pin();
        ASSERT_EQ(pin.size(), 6u);
        ASSERT_EQ(pin.find_first_not_of("0123456789"), std::string::npos) << pin;
        ++first_digits[pin[0]];
    }
    // Every leading digit, 0 included, about 200 times each.
    ASSERT_EQ(first_digits.size(), 10u);
    for (const auto& [d, n] : first_digits) EXPECT_GT(n, 100) << d;
}

}  // namespace
