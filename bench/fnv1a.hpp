// 64-bit FNV-1a over a whole picture: the capture loop's former change check,
// kept as the reference the benchmarks measure the tile fingerprints against.
#pragma once

#include <cstdint>
#include <span>

namespace vantrel::bench {

inline constexpr std::uint64_t fnv1a_offset_basis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t fnv1a_prime = 0x100000001b3ull;

constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = fnv1a_offset_basis;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= fnv1a_prime;
    }
    return hash;
}

}  // namespace vantrel::bench
