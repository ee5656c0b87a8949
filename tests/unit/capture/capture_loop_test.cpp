// The capture loop against the fake screen: what it publishes, when it
// captures, and that it never reads outside a picture.
#include "capture/capture.hpp"

#include <gtest/gtest.h>
#include <png.h>
// jpeglib.h wants FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_screen.hpp"
#include "platform/stop.hpp"

namespace vantrel::capture {
namespace {

using namespace std::chrono_literals;
using fakes::FakeImage;
using fakes::FakeScreen;
using platform::Point;
using platform::Rect;

constexpr std::uint32_t display_id = 7;
// Waits are bounded by this only so that a broken loop fails the test instead of hanging it; no
// assertion depends on how fast anything happens.
constexpr auto patience = 20s;  // only to avoid hanging; never a timing assertion

// Checks for the JPEG start marker (FF D8) at the beginning and the end marker (FF D9) at the end;
// a null buffer or one of 4 bytes or fewer is rejected.
bool is_jpeg(const SharedBytes& b) {
    return b && b->size() > 4 && (*b)[0] == 0xFF && (*b)[1] == 0xD8 && (*b)[b->size() - 2] == 0xFF &&
           (*b)[b->size() - 1] == 0xD9;
}

// Every test starts from a 64 × 48 solid picture with bounds at the origin and the pointer at (10,
// 10); the destructor stops the loop so that no capture thread outlives the fixture's screen or
// channel.
class CaptureLoopTest : public testing::Test {
protected:
    CaptureLoopTest() {
        screen->set_image(display_id, FakeImage::solid(64, 48, 10, 20, 30));
        screen->set_bounds(display_id, Rect{0, 0, 64, 48});
        screen->set_pointer(Point{10, 10});
    }
    ~CaptureLoopTest() override { stop(); }

    void start_loop(double scale = 1) { start_with(screen->open_capturer(display_id), scale); }
    // The thread gets its own copies of the sender and of the demand pointer at start, so the
    // demand must already be set when the loop starts; fields changed through it later are seen by
    // the loop, as the region tests rely on. The 1000 is the rate the capturer is later told.
    void start_with(std::unique_ptr<platform::DisplayCapturer> capturer, double scale = 1) {
        thread = StoppableThread([capturer = std::move(capturer), scale, tx = channel.first,
                                  demand = demand](StopToken stop) mutable {
            capture::start(std::move(capturer), scale, 1000, 60, std::move(stop), std::move(tx), std::move(demand));
        });
    }
    // It joins only a joinable thread, so it can be called again, as the destructor does after a
    // test has already stopped the loop.
    void stop() {
        thread.request_stop();
        if (thread.joinable()) thread.join();
    }

    // Waits until the loop has called capture n more times.
    void wait_captures(int n) {
        // The target is counted from the current number of calls, not from zero. An ASSERT failure
        // here only leaves this helper, not the test that called it.
        const int target = screen->capture_calls.load() + n;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (screen->capture_calls.load() < target) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loop stopped capturing";
            std::this_thread::sleep_for(1ms);
        }
    }

    // It polls until something arrives; a Lagged or Closed outcome in place of a frame is reported
    // as a failure.
    std::optional<Frame> next_frame() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto got = rx->try_recv()) {
                if (auto* frame = std::get_if<Frame>(&*got)) return *frame;
                ADD_FAILURE() << "expected a frame, got " << (std::holds_alternative<Lagged>(*got) ? "lagged" : "closed");
                return std::nullopt;
            }
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "no frame published";
        return std::nullopt;
    }

    // After a few more iterations, nothing new has been published.
    void expect_quiet(int iterations = 30) {
        // It waits for real captures first, so the loop has had its chances to publish; this only
        // works while the loop keeps capturing.
        wait_captures(iterations);
        const auto got = rx->try_recv();
        EXPECT_FALSE(got.has_value()) << "unexpected publication";
    }

    // Nothing is published for a while, whether or not the loop captures.
    void expect_quiet_without_captures() {
        // This variant just sleeps, because a loop driven by damage may not capture at all, and
        // waiting for captures would run into the deadline.
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(rx->try_recv().has_value()) << "unexpected publication";
    }

    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    std::shared_ptr<StreamDemand> demand;  // none: whole pictures only
    std::pair<FrameSender, FrameReceiver> channel = make_broadcast<Frame>(frame_channel_capacity);
    // The receiver is optional so that a test can leave no viewer at all and subscribe a new one
    // later from the sender.
    std::optional<FrameReceiver> rx{std::move(channel.second)};
    StoppableThread thread;
};

TEST_F(CaptureLoopTest, StillScreenAndPointerPublishOnePictureThenNothing) {
    start_loop();
    const auto frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(is_jpeg(frame->jpeg));
    EXPECT_EQ(frame->w, 64u);
    EXPECT_EQ(frame->h, 48u);
    EXPECT_EQ(frame->x, 10);
    EXPECT_EQ(frame->y, 10);
    EXPECT_TRUE(frame->visible);
    expect_quiet();
}

TEST_F(CaptureLoopTest, StillScreenPublishesPointerOnlyWhenItsReportedStateChanges) {
    start_loop();
    ASSERT_TRUE(next_frame());

    // The pointer is truncated to (20, 30); a frame that carries only the pointer has no JPEG but
    // still gives the picture's size.
    screen->set_pointer(Point{20.7, 30.2});
    auto frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->jpeg);
    EXPECT_EQ(frame->x, 20);
    EXPECT_EQ(frame->y, 30);
    EXPECT_TRUE(frame->visible);
    EXPECT_EQ(frame->w, 64u);

    // The loop compares the truncated position and the visibility, not the raw point, so this move
    // publishes nothing.
    screen->set_pointer(Point{20.1, 30.9});  // moved, but truncates to the same place
    expect_quiet();

    screen->set_pointer(Point{0.2, 5});
    frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, 0);
    EXPECT_TRUE(frame->visible);

    // -0.5 truncates toward zero to 0, the same x as before, but the point lies left of the
    // display, so the visibility changes and a frame goes out.
    screen->set_pointer(Point{-0.5, 5});  // same truncated position, now off the display
    frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->jpeg);
    EXPECT_EQ(frame->x, 0);
    EXPECT_EQ(frame->y, 5);
    EXPECT_FALSE(frame->visible);

    screen->set_pointer(Point{-700, 300});  // onto another display, then resting there
    frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->visible);
    EXPECT_EQ(frame->x, -700);
    expect_quiet();
}

TEST_F(CaptureLoopTest, ChangedPicturePublishesAFreshJpeg) {
    start_loop();
    const auto first = next_frame();
    ASSERT_TRUE(first && is_jpeg(first->jpeg));
    // A copy of the bytes, used below to check that a published JPEG is not rewritten when a later
    // one is made.
    const Bytes first_bytes = *first->jpeg;

    screen->set_image(display_id, FakeImage::solid(64, 48, 200, 100, 0));
    const auto second = next_frame();
    ASSERT_TRUE(second && is_jpeg(second->jpeg));
    EXPECT_NE(*second->jpeg, first_bytes);
    // The second picture lives in a different shared buffer from the first.
    EXPECT_NE(second->jpeg, first->jpeg);
    EXPECT_EQ(*first->jpeg, first_bytes) << "a published picture changed afterwards";
    expect_quiet();
}

TEST_F(CaptureLoopTest, ChangeInRowPaddingCountsAsChange) {
    auto image = FakeImage::solid(64, 48, 10, 20, 30, 16);
    screen->set_image(display_id, image);
    start_loop();
    ASSERT_TRUE(next_frame());
    // This flips the last byte of the first row, which lies past the pixels when rows are padded;
    // the change must still count and produce a fresh JPEG.
    image.bytes[image.bytes_per_row - 1] ^= 0xFF;
    screen->set_image(display_id, image);
    const auto frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(is_jpeg(frame->jpeg));
}

TEST_F(CaptureLoopTest, PicturesWithoutJpegStillPublishOnceAndAreNotRetried) {
    struct Case {
        const char* name;
        FakeImage image;
    };
    // These pictures have no rows, or widths that the JPEG header (16 bits) or the encoder cannot
    // take; each must still be published once, without a JPEG but with its size, and must not be
    // tried again.
    const Case cases[] = {
        {"empty", FakeImage{0, 0, 0, {}}},
        {"no rows", FakeImage{10, 0, 40, {}}},
        {"wider than a JPEG can state", FakeImage::solid(65536, 1, 1, 2, 3)},
        {"wider than the encoder takes", FakeImage::solid(65535, 1, 1, 2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->set_image(display_id, c.image);
        start_loop();
        const auto frame = next_frame();
        ASSERT_TRUE(frame);
        EXPECT_FALSE(frame->jpeg);
        EXPECT_EQ(frame->w, c.image.width);
        EXPECT_EQ(frame->h, c.image.height);
        // Each case runs its own loop, stopped before the next one starts, so that the next case's
        // first capture publishes again.
        expect_quiet(10);
        stop();
    }
}

struct PointerCase {
    const char* name;
    std::optional<Point> pointer;
    std::optional<Rect> bounds;
    std::int32_t x, y;
    bool visible;
};

TEST_F(CaptureLoopTest, PointerRelativeToTheDisplay) {
    constexpr auto i32 = std::numeric_limits<std::int32_t>{};
    const Rect display{100, 50, 200, 100};
    // The display starts at (100, 50) and is 200 × 100. Offsets are truncated toward zero: 150.7 -
    // 100 = 50.7 gives 50, and 99.5 - 100 = -0.5 gives 0 but is hidden. Far points saturate to the
    // int32 limits, and NaN becomes 0. Without a pointer location or display bounds the result is
    // (0, 0) and hidden.
    const PointerCase cases[] = {
        {"inside", Point{150.7, 60.2}, display, 50, 10, true},
        {"top-left corner", Point{100, 50}, display, 0, 0, true},
        {"last pixel", Point{299.9, 149.9}, display, 199, 99, true},
        {"x equals width", Point{300, 60}, display, 200, 10, false},
        {"y equals height", Point{150, 150}, display, 50, 100, false},
        {"left, on another display", Point{40, 60}, display, -60, 10, false},
        {"half a point left truncates to 0", Point{99.5, 60}, display, 0, 10, false},
        {"above", Point{150, -20}, display, 50, -70, false},
        {"far away saturates", Point{1e12, -1e12}, display, i32.max(), i32.min(), false},
        {"not a number", Point{std::nan(""), 60}, display, 0, 10, false},
        {"no pointer location", std::nullopt, display, 0, 0, false},
        {"display bounds gone", Point{150, 60}, std::nullopt, 0, 0, false},
    };
    screen->set_image(display_id, FakeImage::solid(200, 100, 1, 2, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->set_pointer(c.pointer);
        screen->set_bounds(display_id, c.bounds);
        start_loop();
        const auto frame = next_frame();
        // The loop is stopped before the checks, so a failed ASSERT cannot leave it running into
        // the next case.
        stop();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->x, c.x);
        EXPECT_EQ(frame->y, c.y);
        EXPECT_EQ(frame->visible, c.visible);
        EXPECT_EQ(frame->w, 200u);
        EXPECT_EQ(frame->h, 100u);
    }
}

TEST_F(CaptureLoopTest, CapturesNothingWhileNobodyWatches) {
    // With no receiver the loop idles and must not call capture at all in 600 ms; the first
    // capture after a viewer subscribes carries the whole picture.
    rx.reset();
    start_loop();
    std::this_thread::sleep_for(600ms);  // a few idle rounds
    EXPECT_EQ(screen->capture_calls.load(), 0);

    rx.emplace(channel.first.subscribe());
    const auto frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(is_jpeg(frame->jpeg)) << "the thread's first capture always carries the picture";
}

TEST_F(CaptureLoopTest, StateSurvivesIdlePeriodsButAReturningViewerGetsThePicture) {
    start_loop();
    ASSERT_TRUE(next_frame());
    // The viewer leaves and a new one arrives later. The loop keeps its picture and pointer state,
    // yet sends the unchanged picture once more because the new receiver has none; after that, a
    // pointer move alone sends a pointer-only frame.
    rx.reset();
    std::this_thread::sleep_for(300ms);
    rx.emplace(channel.first.subscribe());
    // The new receiver has no picture yet: it gets the unchanged one once.
    auto frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(is_jpeg(frame->jpeg));
    expect_quiet();  // same picture, same pointer: nothing new to tell
    screen->set_pointer(Point{11, 10});
    frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->jpeg);
}

TEST_F(CaptureLoopTest, ViewerJoiningAStillScreenGetsTheCurrentPicture) {
    start_loop();
    ASSERT_TRUE(next_frame());
    expect_quiet();
    // A second viewer subscribes to a still screen; the loop publishes the current picture again,
    // the first receiver gets it too, and both hold the same shared buffer.
    auto second = channel.first.subscribe();
    const auto for_first = next_frame();
    ASSERT_TRUE(for_first);
    EXPECT_TRUE(is_jpeg(for_first->jpeg)) << "the repeated picture reaches every viewer";
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::optional<Received<Frame>> got;
    while (!(got = second.try_recv()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(got);
    ASSERT_TRUE(std::holds_alternative<Frame>(*got));
    EXPECT_TRUE(is_jpeg(std::get<Frame>(*got).jpeg));
    EXPECT_EQ(std::get<Frame>(*got).jpeg, for_first->jpeg) << "one picture, shared";
    expect_quiet();
}

TEST_F(CaptureLoopTest, APointerOnAScaledMonitorIsPlacedInPicturePixels) {
    // A monitor of 100 x 50 points drawn at two pixels per point.
    screen->set_image(display_id, FakeImage::solid(200, 100, 1, 2, 3));
    screen->set_bounds(display_id, Rect{1280, 0, 100, 50});
    screen->set_pointer(Point{1280 + 40.25, 20});
    // Scale 2: x = 40.25 × 2 = 80.5, truncated to 80, and y = 20 × 2 = 40; further on, 99.75 × 2 =
    // 199.5 gives 199 and 49.5 × 2 gives 99, while 100 × 2 = 200 equals the picture's width and is
    // hidden.
    start_loop(2);
    auto frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, 80);
    EXPECT_EQ(frame->y, 40);
    EXPECT_TRUE(frame->visible);

    screen->set_pointer(Point{1280 + 99.75, 49.5});  // the last point: the last pixels
    frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, 199);
    EXPECT_EQ(frame->y, 99);
    EXPECT_TRUE(frame->visible);

    screen->set_pointer(Point{1280 + 100, 20});  // just right of it
    frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, 200);
    EXPECT_FALSE(frame->visible);
}

TEST_F(CaptureLoopTest, AStopRequestEndsTheLoop) {
    start_loop();
    ASSERT_TRUE(next_frame());
    stop();  // joins: a loop that ignored the flag would hang here
    // After the join, the count of capture calls must stay where it was.
    const int captures = screen->capture_calls.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(screen->capture_calls.load(), captures);

    // The same while idle.
    rx.reset();
    // This loop starts without a receiver, so it never captures, and the count is still the one
    // from before.
    start_loop();
    std::this_thread::sleep_for(50ms);
    stop();
    EXPECT_EQ(screen->capture_calls.load(), captures);
}

TEST_F(CaptureLoopTest, AnEarlierStopRequestReturnsAtOnce) {
    StopSource stopped;
    stopped.request_stop();
    // The stop was requested before the call, so start must return on this thread without
    // capturing or publishing; the demand argument is left out here.
    capture::start(screen->open_capturer(display_id), 1, 1000, 60, stopped.token(), channel.first);
    EXPECT_EQ(screen->capture_calls.load(), 0);
    EXPECT_FALSE(rx->try_recv().has_value());
}

TEST_F(CaptureLoopTest, FailedCapturePublishesNothingAndTheLoopGoesOn) {
    // With no image, every capture fails.
    screen->set_image(display_id, std::nullopt);
    start_loop();
    expect_quiet();
    // A failed capture reads no pointer either, so the move is only seen with the first good
    // capture, whose frame carries x = 30.
    screen->set_pointer(Point{30, 30});  // unseen: a failed capture reads no pointer either
    expect_quiet();
    screen->set_image(display_id, FakeImage::solid(64, 48, 10, 20, 30));
    const auto frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(is_jpeg(frame->jpeg));
    EXPECT_EQ(frame->x, 30);
}

TEST_F(CaptureLoopTest, InconsistentPicturesAreNeverRead) {
    // Each picture breaks the size rules in one way: the last row is one byte short; the stride is
    // less than width × 4; there are no bytes at all; the stride of half of size_t's range plus
    // one times 2 rows wraps to 0; the width far exceeds the stride.
    auto short_by_one = FakeImage::solid(16, 8, 1, 2, 3, 4);
    short_by_one.bytes.pop_back();
    auto rows_overlap = FakeImage::solid(16, 8, 1, 2, 3);
    rows_overlap.bytes_per_row = 16 * 4 - 1;
    auto no_data = FakeImage{16, 8, 64, {}};
    auto overflowing = FakeImage::solid(4, 2, 1, 2, 3);
    overflowing.bytes_per_row = std::numeric_limits<std::size_t>::max() / 2 + 1;
    auto huge_width = FakeImage::solid(4, 2, 1, 2, 3);
    huge_width.width = std::numeric_limits<std::uint32_t>::max();

    screen->set_image(display_id, short_by_one);
    start_loop();
    // The first capture already sees a bad picture; each bad one gets 10 captures with nothing
    // published, and afterwards the loop still publishes the good picture.
    for (const auto& bad : {short_by_one, rows_overlap, no_data, overflowing, huge_width}) {
        screen->set_image(display_id, bad);
        expect_quiet(10);
    }
    screen->set_image(display_id, FakeImage::solid(16, 8, 1, 2, 3));
    const auto frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(is_jpeg(frame->jpeg));
    EXPECT_EQ(frame->w, 16u);
}

TEST_F(CaptureLoopTest, WithoutACapturerNothingIsPublishedAndAStopStillEndsIt) {
    // With no capturer the loop must still run and end on request, publishing nothing.
    start_with(nullptr);
    std::this_thread::sleep_for(50ms);  // a few iterations without a capturer
    stop();  // joins: a loop that ignored the request would hang here
    EXPECT_FALSE(rx->try_recv().has_value());
}

// A capturer whose source makes pictures on its own (a stream of the
// display) asks it for no more than the loop will take.
TEST_F(CaptureLoopTest, TheCapturerHearsTheLoopsHighestRateBeforeItsFirstCapture) {
    start_loop();
    wait_captures(1);
    // The capturer is told the rate passed to start (1000) before its first capture, since the
    // count of captures made when it was told is 0.
    EXPECT_EQ(screen->told_frame_rate.load(), 1000u);
    EXPECT_EQ(screen->captures_when_told.load(), 0);
}

// Viewers that compose get the changed areas, each its own JPEG, encoded once
// for all of them; whole pictures are made only while a viewer takes them.
class RegionLoopTest : public CaptureLoopTest {
protected:
    // A 256 × 192 picture with one viewer taking areas; the demand is set in the constructor so
    // the loop started later gets it.
    RegionLoopTest() {
        image = FakeImage::solid(256, 192, 10, 20, 30);
        screen->set_image(display_id, image);
        screen->set_bounds(display_id, Rect{0, 0, 256, 192});
        demand = std::make_shared<StreamDemand>();
        demand->region_viewers = 1;
    }
    // Paints a square at (x, y) of side n and tells the fake's damage.
    void draw(std::uint32_t x, std::uint32_t y, std::uint32_t n) {
        // It inverts the first byte of each pixel in the n × n square of the kept image, so draws
        // add up, and reports that square as damage.
        for (std::uint32_t r = y; r < y + n; ++r)
            for (std::uint32_t c = x; c < x + n; ++c) image.bytes[r * image.bytes_per_row + c * 4] ^= 0xFF;
        screen->set_image(display_id, image);
        screen->add_damage({x, y, n, n});
    }
    FakeImage image;
};

TEST_F(RegionLoopTest, SmallChangesGoOutAsAreasAndWholePicturesOnlyWhenNeeded) {
    screen->report_damage();
    start_loop();
    auto first = next_frame();
    ASSERT_TRUE(first);
    EXPECT_TRUE(is_jpeg(first->jpeg)) << "the first picture is whole";
    EXPECT_FALSE(first->regions);

    draw(70, 70, 4);
    auto frame = next_frame();
    ASSERT_TRUE(frame && frame->regions);
    EXPECT_FALSE(frame->jpeg) << "no viewer takes whole pictures";
    ASSERT_EQ(frame->regions->size(), 1u);
    // The 4-pixel square at (70, 70) lies inside the 64-pixel tile at (64, 64), so the area sent
    // is that whole tile.
    EXPECT_EQ((*frame->regions)[0].rect, (platform::PixelRect{64, 64, 64, 64}));
    EXPECT_TRUE(is_jpeg((*frame->regions)[0].payload));

    demand->whole_picture_viewers = 1;
    draw(200, 10, 4);
    frame = next_frame();
    ASSERT_TRUE(frame && frame->regions);
    EXPECT_TRUE(is_jpeg(frame->jpeg)) << "a whole-picture viewer is watching too";
    // The square at (200, 10) falls in the tile at (192, 0), the last column of a 256-pixel-wide
    // picture.
    EXPECT_EQ((*frame->regions)[0].rect, (platform::PixelRect{192, 0, 64, 64}));

    demand->whole_picture_viewers = 0;
    // 150 × 150 from the origin touches 3 × 3 of the 4 × 3 = 12 tiles, 9 of them, so one whole
    // picture goes out instead of areas.
    draw(0, 0, 150);  // most of the picture: one whole picture is cheaper
    frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(is_jpeg(frame->jpeg));
    EXPECT_FALSE(frame->regions);

    // Setting the flag asks for a whole picture with nothing changed; the loop sends one and
    // clears the flag.
    demand->whole_picture_wanted = true;  // a viewer lost track
    frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(is_jpeg(frame->jpeg)) << "a whole picture although nothing changed";
    EXPECT_FALSE(demand->whole_picture_wanted.load());
    expect_quiet_without_captures();
}

TEST_F(RegionLoopTest, WithoutDamageAStillScreenIsNotCapturedAtAll) {
    screen->report_damage();
    start_loop();
    ASSERT_TRUE(next_frame());
    const int captures = screen->capture_calls.load();
    // A pointer move publishes a frame without a new capture.
    screen->set_pointer(Point{40, 41});
    auto frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->jpeg);
    EXPECT_EQ(frame->x, 40);
    EXPECT_EQ(screen->capture_calls.load(), captures) << "a pointer move needs no picture";

    // Damage that leaves the bytes as they were is captured but sends nothing.
    screen->add_damage({0, 0, 10, 10});
    wait_captures(1);
    expect_quiet_without_captures();
}

TEST_F(RegionLoopTest, ANewPointerShapeIsPublishedOnItsOwn) {
    start_loop();
    ASSERT_TRUE(next_frame());
    // A 2 × 2 shape takes 2 × 2 × 4 = 16 RGBA bytes; it is published once in a frame of its own,
    // without a JPEG, and its serial is passed on.
    auto shape = std::make_shared<platform::PointerShape>();
    shape->width = shape->height = 2;
    shape->serial = 9;
    shape->rgba.assign(16, 0xFF);
    screen->set_pointer_shape(shape);
    auto frame = next_frame();
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->jpeg);
    ASSERT_TRUE(frame->pointer_shape);
    EXPECT_EQ(frame->pointer_shape->serial, 9u);
    expect_quiet();
}

bool is_png(const SharedBytes& b) {
    // The well-known eight-byte PNG file signature.
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b && b->size() > 8 && std::equal(std::begin(signature), std::end(signature), b->begin());
}

// Viewers that all take PNG get few-colour areas lossless at once, and every
// area first sent as JPEG again as PNG once it stood still; then nothing more.
class LosslessLoopTest : public RegionLoopTest {
protected:
    // One lossless viewer out of one region viewer: every area viewer takes PNG.
    LosslessLoopTest() { demand->lossless_viewers = 1; }
    // Fills the tile at (x, y) with a gradient of more colours than a palette holds.
    void paint_photo(std::uint32_t x, std::uint32_t y) {
        // The first two channels step by 4 across 64 rows and 64 columns, so every pixel of the
        // tile has its own colour: 4096 colours.
        for (std::uint32_t r = 0; r < 64; ++r)
            for (std::uint32_t c = 0; c < 64; ++c) {
                auto* p = &image.bytes[(y + r) * image.bytes_per_row + (x + c) * 4];
                p[0] = std::uint8_t(r * 4), p[1] = std::uint8_t(c * 4), p[2] = std::uint8_t((r + c) * 2);
            }
        screen->set_image(display_id, image);
        screen->add_damage({x, y, 64, 64});
    }
};

TEST_F(LosslessLoopTest, LossyAreasAreSentAgainLosslessOnceStill) {
    screen->report_damage();
    start_loop();
    auto first = next_frame();
    ASSERT_TRUE(first);
    EXPECT_TRUE(is_jpeg(first->jpeg)) << "whole pictures stay JPEG, which every viewer decodes";

    // With nothing changed, the first JPEG picture is sent again as one PNG area over the whole
    // 256 × 192 picture; then nothing more.
    auto refined = next_frame();
    ASSERT_TRUE(refined && refined->regions);
    EXPECT_FALSE(refined->jpeg);
    ASSERT_EQ(refined->regions->size(), 1u);
    EXPECT_EQ((*refined->regions)[0].rect, (platform::PixelRect{0, 0, 256, 192}));
    EXPECT_EQ((*refined->regions)[0].codec, Codec::png);
    EXPECT_TRUE(is_png((*refined->regions)[0].payload));
    expect_quiet_without_captures();

    draw(70, 70, 4);  // two colours: lossless at once, nothing to refine after
    auto frame = next_frame();
    ASSERT_TRUE(frame && frame->regions);
    ASSERT_EQ(frame->regions->size(), 1u);
    EXPECT_EQ((*frame->regions)[0].codec, Codec::png);
    EXPECT_TRUE(is_png((*frame->regions)[0].payload));
    expect_quiet_without_captures();

    // The photo fills exactly the tile at (128, 64); it goes out as JPEG first and as PNG in the
    // next frame.
    paint_photo(128, 64);
    frame = next_frame();
    ASSERT_TRUE(frame && frame->regions);
    ASSERT_EQ(frame->regions->size(), 1u);
    EXPECT_EQ((*frame->regions)[0].codec, Codec::jpeg) << "a photo stays JPEG while it moves";
    refined = next_frame();
    ASSERT_TRUE(refined && refined->regions);
    ASSERT_EQ(refined->regions->size(), 1u);
    EXPECT_EQ((*refined->regions)[0].rect, (platform::PixelRect{128, 64, 64, 64}));
    EXPECT_EQ((*refined->regions)[0].codec, Codec::png);
    expect_quiet_without_captures();

    // The 150 × 150 square touches the photo's tile (x 128 to 191, y 64 to 127), so the combined
    // area goes out as JPEG and is refined to PNG afterwards.
    draw(0, 0, 150);  // most of the picture, in few colours: one lossless area
    frame = next_frame();
    ASSERT_TRUE(frame && frame->regions);
    EXPECT_FALSE(frame->jpeg);
    ASSERT_EQ(frame->regions->size(), 1u);
    EXPECT_EQ((*frame->regions)[0].rect, (platform::PixelRect{0, 0, 256, 192}));
    EXPECT_EQ((*frame->regions)[0].codec, Codec::jpeg) << "the photo is still in it";
    refined = next_frame();
    ASSERT_TRUE(refined && refined->regions) << "and so it is made exact once still";
    EXPECT_EQ((*refined->regions)[0].codec, Codec::png);
    expect_quiet_without_captures();
}

TEST_F(LosslessLoopTest, AViewerThatTakesOnlyJpegKeepsEveryAreaJpeg) {
    // Two area viewers but only one lossless viewer, so not every viewer takes PNG and areas stay
    // JPEG.
    demand->region_viewers = 2;  // one of them did not announce lossless
    screen->report_damage();
    start_loop();
    ASSERT_TRUE(next_frame());
    draw(70, 70, 4);
    auto frame = next_frame();
    ASSERT_TRUE(frame && frame->regions);
    EXPECT_EQ((*frame->regions)[0].codec, Codec::jpeg);
    expect_quiet_without_captures();
}

// Viewers that all copy moved content get a scroll as one copy and only the
// new lines as areas.
TEST_F(LosslessLoopTest, ScrolledContentGoesOutAsACopyAndTheNewLines) {
    demand->move_viewers = 1;
    // Lines of distinct rows, as text; 256 x 192 like the other pictures here.
    const auto paint_lines = [&](std::uint32_t first_line) {
        for (std::uint32_t y = 0; y < 192; ++y)
            for (std::uint32_t x = 0; x < 256; ++x) {
                auto* p = &image.bytes[y * image.bytes_per_row + x * 4];
                const std::uint32_t line = y + first_line;
                p[0] = std::uint8_t(line * 37 + x / 8), p[1] = std::uint8_t(line >> 3), p[2] = std::uint8_t((x / 16) * 3);
            }
        screen->set_image(display_id, image);
        screen->add_damage({0, 0, 256, 192});
    };
    paint_lines(0);
    screen->report_damage();
    start_loop();
    ASSERT_TRUE(next_frame());
    paint_lines(16);  // everything up one line of 16 rows
    auto frame = next_frame();
    ASSERT_TRUE(frame && frame->regions && frame->moves);
    EXPECT_FALSE(frame->jpeg);
    ASSERT_EQ(frame->moves->size(), 1u);
    EXPECT_EQ((*frame->moves)[0], (AreaCopy{{0, 16, 256, 176}, 0, 0}));
    ASSERT_EQ(frame->regions->size(), 1u);
    EXPECT_EQ((*frame->regions)[0].rect, (platform::PixelRect{0, 128, 256, 64})) << "only the bottom tiles are new";
}

// The viewer page's canvas, composed as the page does: whole pictures, then
// per update the copies and the areas over them, each file decoded as a
// browser decodes it. RGB, packed.
class ViewerCanvas {
public:
    // Frames with areas apply their copies first and then their areas; a whole JPEG resets the
    // canvas to the frame's size; frames carrying only the pointer change nothing.
    void apply(const Frame& frame) {
        if (frame.regions) {
            if (frame.moves)
                for (const auto& m : *frame.moves) copy(m);
            for (const auto& r : *frame.regions) draw(r.rect, *r.payload, r.codec);
        } else if (frame.jpeg) {
            width_ = frame.w, height_ = frame.h;
            rgb_.assign(std::size_t(width_) * height_ * 3, 0);
            draw({0, 0, frame.w, frame.h}, *frame.jpeg, Codec::jpeg);
        }
    }

    // Pixels that differ from the screen's picture, and the first of them.
    std::pair<std::size_t, std::string> differences(const FakeImage& screen) const {
        // A size that differs reports the largest size_t as the count.
        if (screen.width != width_ || screen.height != height_) return {std::size_t(-1), "another size"};
        std::size_t count = 0;
        std::string first;
        for (std::uint32_t y = 0; y < height_; ++y)
            for (std::uint32_t x = 0; x < width_; ++x) {
                const auto* s = &screen.bytes[y * screen.bytes_per_row + x * 4];
                const auto* c = &rgb_[(std::size_t(y) * width_ + x) * 3];
                // The screen stores each pixel in four bytes with blue first, so canvas red is
                // compared with screen byte 2 and canvas blue with byte 0.
                if (c[0] == s[2] && c[1] == s[1] && c[2] == s[0]) continue;
                if (count++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        return {count, first};
    }

private:
    // As drawImage of the canvas onto itself: the source is read whole before anything is written.
    void copy(const AreaCopy& m) {
        // The snapshot keeps a copy whose source and destination overlap, as in a scroll, from
        // reading rows it has already written.
        const auto before = rgb_;
        for (std::uint32_t r = 0; r < m.source.height; ++r)
            std::copy_n(&before[((std::size_t(m.source.y) + r) * width_ + m.source.x) * 3], std::size_t(m.source.width) * 3,
                        &rgb_[((std::size_t(m.y) + r) * width_ + m.x) * 3]);
    }

    void draw(const platform::PixelRect& at, const Bytes& file, Codec codec) {
        const auto pixels = codec == Codec::png ? decode_png(file) : decode_jpeg(file);
        // A decode failure gives an empty vector and fails here; this ASSERT only leaves draw.
        ASSERT_EQ(pixels.size(), std::size_t(at.width) * at.height * 3) << "a picture of its area's size";
        for (std::uint32_t r = 0; r < at.height; ++r)
            std::copy_n(&pixels[std::size_t(r) * at.width * 3], std::size_t(at.width) * 3,
                        &rgb_[((std::size_t(at.y) + r) * width_ + at.x) * 3]);
    }

    static std::vector<std::uint8_t> decode_png(const Bytes& file) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        // libpng's simplified API; a failure to read gives an empty result.
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
        return out;
    }

    static std::vector<std::uint8_t> decode_jpeg(const Bytes& file) {
        // The standard libjpeg error manager ends the process on a fatal error instead of
        // returning, so a bad JPEG stops the whole test run.
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        std::vector<std::uint8_t> out(std::size_t(info.output_width) * info.output_height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = &out[std::size_t(info.output_scanline) * info.output_width * 3];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        return out;
    }

    std::uint32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> rgb_;
};

// A terminal on a plain desktop with a margin above and beside it scrolls
// and stops while a clock in the corner ticks: the page's canvas ends equal
// to the screen, pixel for pixel, whatever the copies did on the way.
TEST_F(LosslessLoopTest, AScrolledTerminalWithAMarginEndsExactOnThePage) {
    demand->move_viewers = 1;
    // The terminal's edges at x 37 and y 5 do not line up with the 64-pixel tiles, so copies and
    // the tiles around them overlap in uneven ways.
    constexpr std::uint32_t left = 37, top = 5, width = 180, height = 176;
    // Short lines of 16 rows, each row its own few colours, on the terminal's
    // light background: the terminal's right part never changes.
    const auto paint_terminal = [&](std::uint32_t first_line) {
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                // Ink appears only in the first 60 columns and in rows 3 to 12 of each 16-row
                // line; every other pixel is the 250 background and never changes.
                const std::uint32_t line = (y + first_line) / 16, row = (y + first_line) % 16;
                const bool ink = x < 60 && row >= 3 && row < 13 && (x * 7 + line * 13 + row * 5) % 11 < 3;
                auto* p = &image.bytes[(top + y) * image.bytes_per_row + (left + x) * 4];
                p[0] = ink ? std::uint8_t(line * 29) : 250, p[1] = ink ? 40 : 250, p[2] = ink ? 90 : 250;
            }
        // The clock spans rows 184 to 190 and columns 228 to 251; its green byte depends on
        // first_line, so it changes at each step.
        for (std::uint32_t y = 184; y < 191; ++y)
            for (std::uint32_t x = 228; x < 252; ++x) image.bytes[y * image.bytes_per_row + x * 4 + 1] = std::uint8_t(first_line + x);
        screen->set_image(display_id, image);
        screen->add_damage({left, top, width, height});
        screen->add_damage({228, 184, 24, 7});
    };
    ViewerCanvas page;
    // It applies frames until the canvas matches the picture exactly; FAIL here only leaves the
    // lambda.
    const auto apply_until_exact = [&](const char* what) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (page.differences(image).first == 0) return;
            if (auto got = rx->try_recv()) {
                ASSERT_TRUE(std::holds_alternative<Frame>(*got));
                page.apply(std::get<Frame>(*got));
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                const auto [count, first] = page.differences(image);
                FAIL() << what << ": " << count << " pixels differ on the page, the first at " << first;
            }
            std::this_thread::sleep_for(1ms);
        }
    };
    paint_terminal(0);
    screen->report_damage();
    start_loop();
    apply_until_exact("the first picture");

    bool copied = false;
    // Eight steps, each scrolling the terminal up 16 rows, each followed by the frame it causes.
    for (std::uint32_t step = 1; step <= 8; ++step) {
        paint_terminal(step * 16);  // up one line
        const auto frame = next_frame();
        ASSERT_TRUE(frame);
        copied = copied || (frame->moves && !frame->moves->empty());
        page.apply(*frame);
    }
    EXPECT_TRUE(copied) << "the scroll went out as copies";
    // Once the terminal stops, the frames that follow, lossless areas among them, must make the
    // canvas exact.
    apply_until_exact("the stopped terminal");
}

}  // namespace
}  // namespace vantrel::capture
