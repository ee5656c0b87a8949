/*
 * Exercises the capture loop's rate controller. make_rate_state derives the frame-rate and quality
 * limits from the starting values, and adapt, called once per iteration with the time that
 * iteration took, counts unbroken runs of slow and fast iterations. Eight slow iterations in a row
 * lower quality by 10 down to its floor, and then the rate by 5. Sixty fast ones raise the rate by
 * 5 up to its ceiling, and then quality by 10. A step, or a full streak that finds nothing left to
 * change, starts the streak again, and run() checks after every adapt that interval stays 1000 / f
 * milliseconds.
 */
#include "capture/rate_adaptation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace vantrel::capture {
namespace {

using namespace std::chrono_literals;

// One adjustment seen by run(): the iteration it happened on, and the rate and quality after it.
struct Change {
    int iteration;  // 1-based, counted from where run() started
    std::uint32_t f;
    std::uint32_t q;
    bool operator==(const Change&) const = default;
};

// Lets googletest print a Change readably when two lists differ.
void PrintTo(const Change& c, std::ostream* os) { *os << "{" << c.iteration << ", f " << c.f << ", q " << c.q << "}"; }

// Runs n iterations that each take `elapsed` and lists every change of f or q.
std::vector<Change> run(RateState& s, int n, std::chrono::nanoseconds elapsed) {
    std::vector<Change> changes;
    for (int i = 1; i <= n; ++i) {
        // Read before adapt, so a change in either value, up or down, is recorded once for the
        // iteration that made it.
        const auto f = s.f, q = s.q;
        adapt(s, elapsed);
        // The division truncates: 60 fps gives 16 ms and 30 fps gives 33 ms.
        EXPECT_EQ(s.interval, std::chrono::milliseconds(1000 / s.f));
        if (s.f != f || s.q != q) changes.push_back({i, s.f, s.q});
    }
    return changes;
}

struct LimitsCase {
    const char* name;
    std::uint32_t fps;
    std::uint8_t quality;
    std::uint32_t f_max, f_min;
    std::chrono::milliseconds interval;
    std::uint32_t q_min;
};

TEST(RateAdaptation, LimitsFromStartingRateAndQuality) {
    // f_min is a third of the rate, but at least 10 and never above the rate itself: 60 gives 20,
    // 20 gives 10, 5 stays 5. q_min is 20 under the quality, but at least 25 unless the quality
    // starts lower: 40 gives 25, 20 stays 20, 255 gives 235.
    const LimitsCase cases[] = {
        {"low", 20, 40, 20, 10, 50ms, 25},
        {"high", 60, 60, 60, 20, 16ms, 40},
        {"medium", 30, 52, 30, 10, 33ms, 32},
        {"rate 0 behaves as 1", 0, 52, 1, 1, 1000ms, 32},
        {"rate 5 cannot drop below itself", 5, 52, 5, 5, 200ms, 32},
        {"a third above 10", 90, 100, 90, 30, 11ms, 80},
        {"quality below the floor", 30, 20, 30, 10, 33ms, 20},
        {"quality 0", 30, 0, 30, 10, 33ms, 0},
        {"quality 255", 30, 255, 30, 10, 33ms, 235},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RateState s = make_rate_state(c.fps, c.quality);
        EXPECT_EQ(s.f_max, c.f_max);
        EXPECT_EQ(s.f, c.f_max);
        EXPECT_EQ(s.f_min, c.f_min);
        EXPECT_EQ(s.interval, c.interval);
        EXPECT_EQ(s.q_max, c.quality);
        EXPECT_EQ(s.q, c.quality);
        EXPECT_EQ(s.q_min, c.q_min);
        EXPECT_EQ(s.slow_streak, 0u);
        EXPECT_EQ(s.fast_streak, 0u);
    }
}

TEST(RateAdaptation, ThirtyMillisecondIterationsAtSixtyFps) {
    RateState s = make_rate_state(60, 60);
    // Quality goes first, then the rate, 8 slow iterations per step ...
    const std::vector<Change> down{{8, 60, 50},  {16, 60, 40}, {24, 55, 40}, {32, 50, 40},
                                   {40, 45, 40}, {48, 40, 40}, {56, 35, 40}, {64, 30, 40}};
    EXPECT_EQ(run(s, 64, 30ms), down);
    // ... until the interval (33 ms at 30 fps) covers the 30 ms: those
    // iterations are fast, so the loop probes 35 fps every 60 and falls back
    // after 8 slow ones there.
    EXPECT_EQ(run(s, 136, 30ms), (std::vector<Change>{{60, 35, 40}, {68, 30, 40}, {128, 35, 40}, {136, 30, 40}}));
}

TEST(RateAdaptation, SlowAtEveryRateSettlesAtTheFloorsThenRecovers) {
    RateState s = make_rate_state(60, 60);
    // Even at 20 fps the interval is 50 ms, still under 60 ms, so the rate falls all the way to
    // its floor of 60 / 3.
    const std::vector<Change> down{{8, 60, 50},  {16, 60, 40}, {24, 55, 40}, {32, 50, 40}, {40, 45, 40},
                                   {48, 40, 40}, {56, 35, 40}, {64, 30, 40}, {72, 25, 40}, {80, 20, 40}};
    EXPECT_EQ(run(s, 80, 60ms), down);
    // At both floors, further slow iterations change nothing.
    EXPECT_TRUE(run(s, 1000, 60ms).empty());
    EXPECT_EQ(s.f, 20u);
    EXPECT_EQ(s.q, 40u);

    // Rate first, 5 per 60 fast iterations, then quality.
    const std::vector<Change> up{{60, 25, 40},  {120, 30, 40}, {180, 35, 40}, {240, 40, 40}, {300, 45, 40},
                                 {360, 50, 40}, {420, 55, 40}, {480, 60, 40}, {540, 60, 50}, {600, 60, 60}};
    EXPECT_EQ(run(s, 600, 5ms), up);
    // Rate and quality are back at their ceilings of 60, so nothing rises further.
    EXPECT_TRUE(run(s, 1000, 5ms).empty());
}

TEST(RateAdaptation, RateZeroRunsOncePerSecondAndNeverBelow) {
    RateState s = make_rate_state(0, 52);
    EXPECT_EQ(s.interval, 1000ms);
    // Rate 0 became 1, whose floor is also 1. After quality drops 52, 42, 32, the third run of
    // eight slow iterations changes nothing.
    EXPECT_EQ(run(s, 24, 1500ms), (std::vector<Change>{{8, 1, 42}, {16, 1, 32}}));
    EXPECT_EQ(s.f, 1u);
    EXPECT_EQ(s.interval, 1000ms);
}

TEST(RateAdaptation, QualityFortyStepsToTwentyFive) {
    RateState s = make_rate_state(30, 40);
    // 30 is only 5 above the floor of 25, so the second step stops at 25 rather than 20; only then
    // does the rate drop from 30 to 25.
    EXPECT_EQ(run(s, 24, 50ms), (std::vector<Change>{{8, 30, 30}, {16, 30, 25}, {24, 25, 25}}));
}

TEST(RateAdaptation, StreaksMustBeUnbroken) {
    RateState s = make_rate_state(60, 60);
    EXPECT_TRUE(run(s, 7, 30ms).empty());
    EXPECT_TRUE(run(s, 1, 1ms).empty());  // one fast iteration resets the slow streak
    EXPECT_TRUE(run(s, 7, 30ms).empty());
    EXPECT_EQ(s.slow_streak, 7u);
    // The eighth unbroken slow iteration lowers quality first, because quality is above its floor
    // of 40.
    EXPECT_EQ(run(s, 1, 30ms), (std::vector<Change>{{1, 60, 50}}));
    EXPECT_EQ(s.slow_streak, 0u);

    EXPECT_TRUE(run(s, 59, 1ms).empty());
    EXPECT_TRUE(run(s, 1, 30ms).empty());  // one slow iteration resets the fast streak
    EXPECT_TRUE(run(s, 59, 1ms).empty());
    // With the rate already at its ceiling of 60, the sixtieth fast iteration raises quality
    // instead, from 50 back to 60.
    EXPECT_EQ(run(s, 1, 1ms), (std::vector<Change>{{1, 60, 60}}));
}

TEST(RateAdaptation, BoundaryAndBackwardsTimesCountAsFast) {
    RateState s = make_rate_state(60, 60);
    EXPECT_TRUE(run(s, 8, 16ms).empty());  // exactly the interval is not slow
    EXPECT_EQ(s.fast_streak, 8u);
    // Negative elapsed times also count as fast and extend the streak.
    EXPECT_TRUE(run(s, 8, -5ms).empty());
    EXPECT_EQ(s.fast_streak, 16u);
    EXPECT_TRUE(run(s, 7, 16ms + 1ns).empty());  // a hair over it is slow
    EXPECT_EQ(s.slow_streak, 7u);
}

TEST(RateAdaptation, NothingLeftToLowerStillResetsTheStreaks) {
    RateState s = make_rate_state(1, 25);  // already at both floors
    // The eighth slow iteration finds nothing to lower yet still clears the slow streak; the
    // sixtieth fast one, with nothing to raise, clears the fast streak.
    EXPECT_TRUE(run(s, 8, 2s).empty());
    EXPECT_EQ(s.slow_streak, 0u);
    EXPECT_TRUE(run(s, 60, 1ms).empty());
    EXPECT_EQ(s.fast_streak, 0u);
}

TEST(RateAdaptation, HugeStartingRateDoesNotOverflow) {
    // The rate floor is a third of 0xFFFFFFFF and the interval truncates to 0 ms, so every 1 s
    // iteration is slow. 24 of them lower quality twice and the rate once.
    RateState s = make_rate_state(0xFFFFFFFFu, 60);
    for (int i = 0; i < 8 * 3; ++i) adapt(s, 1s);
    EXPECT_EQ(s.f, 0xFFFFFFFFu - 5);
    // 0 ms equals the interval and counts as fast; sixty of them add the 5 back, landing exactly
    // on the ceiling without wrapping.
    for (int i = 0; i < 60; ++i) adapt(s, 0ms);
    EXPECT_EQ(s.f, 0xFFFFFFFFu);
    EXPECT_EQ(s.interval, 0ms);
}

}  // namespace
}  // namespace vantrel::capture
