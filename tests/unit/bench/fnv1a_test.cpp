#include "bench/fnv1a.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantrel::bench {
namespace {

std::uint64_t hash_text(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return fnv1a64(bytes);
}

TEST(Fnv1a, KnownVectors) {
    EXPECT_EQ(hash_text(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(hash_text("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(hash_text("foobar"), 0x85944171f73967e8ull);
}

TEST(Fnv1a, EveryByteAndItsPositionCount) {
    // Padding bytes are part of the picture's data: a change there must show.
    std::vector<std::uint8_t> a(64, 0);
    auto b = a;
    b.back() = 1;
    EXPECT_NE(fnv1a64(a), fnv1a64(b));
    std::vector<std::uint8_t> ab{1, 2}, ba{2, 1};
    EXPECT_NE(fnv1a64(ab), fnv1a64(ba));
}

}  // namespace
}  // namespace vantrel::bench
