// Frame rate and JPEG quality adaptation of the capture loop: a pure step
// function over the measured time of each iteration, so that a slow machine
// or a large display degrades smoothly instead of falling behind.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace vantrel::capture {

// Slow iterations in a row before one step down, fast ones before one step up.
inline constexpr std::uint32_t slow_iterations_per_step = 8;
inline constexpr std::uint32_t fast_iterations_per_step = 60;
inline constexpr std::uint32_t rate_step = 5;
inline constexpr std::uint32_t quality_step = 10;

struct RateState {
    // Limits fixed at start from the starting rate and quality.
    std::uint32_t f_max = 1;
    std::uint32_t f_min = 1;
    std::uint32_t q_max = 0;
    std::uint32_t q_min = 0;
    // Current values.
    std::uint32_t f = 1;
    std::uint32_t q = 0;
    std::chrono::milliseconds interval{1000};
    std::uint32_t slow_streak = 0;
    std::uint32_t fast_streak = 0;
};

constexpr std::chrono::milliseconds frame_interval(std::uint32_t f) {
    return std::chrono::milliseconds(1000 / std::max<std::uint32_t>(f, 1));
}

// The starting state for a starting rate (0 counts as 1) and quality.
constexpr RateState make_rate_state(std::uint32_t fps, std::uint8_t quality) {
    RateState s;
    s.f_max = std::max<std::uint32_t>(fps, 1);
    s.f_min = std::min(s.f_max, std::max<std::uint32_t>(s.f_max / 3, 10));
    s.q_max = quality;
    const std::uint32_t lowered = quality > 20 ? quality - 20u : 0u;
    s.q_min = std::min<std::uint32_t>(quality, std::max<std::uint32_t>(lowered, 25));
    s.f = s.f_max;
    s.q = s.q_max;
    s.interval = frame_interval(s.f);
    return s;
}

// One iteration took `elapsed` (negative counts as 0). Lowering sheds quality
// first and rate second; raising restores rate first and quality second.
constexpr void adapt(RateState& s, std::chrono::nanoseconds elapsed) {
    elapsed = std::max(elapsed, std::chrono::nanoseconds::zero());
    if (elapsed > s.interval) {
        s.fast_streak = 0;
        if (s.slow_streak + 1 < slow_iterations_per_step) {
            ++s.slow_streak;
            return;
        }
        if (s.q > s.q_min) {
            s.q = std::max(s.q > quality_step ? s.q - quality_step : 0u, s.q_min);
        } else if (s.f > s.f_min) {
            s.f = std::max(s.f > rate_step ? s.f - rate_step : 0u, s.f_min);
            s.interval = frame_interval(s.f);
        }
        s.slow_streak = s.fast_streak = 0;
    } else {
        s.slow_streak = 0;
        if (s.fast_streak + 1 < fast_iterations_per_step) {
            ++s.fast_streak;
            return;
        }
        if (s.f < s.f_max) {
            s.f = s.f_max - s.f > rate_step ? s.f + rate_step : s.f_max;
            s.interval = frame_interval(s.f);
        } else if (s.q < s.q_max) {
            s.q = s.q_max - s.q > quality_step ? s.q + quality_step : s.q_max;
        }
        s.slow_streak = s.fast_streak = 0;
    }
}

}  // namespace vantrel::capture
