// Capture through a ScreenCaptureKit stream: how the stream is found and
// started, what the capturer falls back to when it cannot start, how a stop
// ends the monitor, and how the stream's frames become pictures and the
// areas drawn on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include "platform/macos/mac_screen.hpp"
#include "recording_graphics.hpp"
#include "recording_screen_capture.hpp"

namespace vantrel::platform::macos {
namespace {

using testing::RecordingGraphics;
using testing::RecordingScreenCapture;
using Log = std::vector<std::string>;
using Rects = std::vector<PixelRect>;

constexpr DisplayId display = 5;
constexpr PixelSize size{4, 3};

// A frame of width x height pixels whose rows lie bytes_per_row apart in
// bytes that it owns, every byte numbered from first.
struct Frame {
    std::vector<std::uint8_t> bytes;
    std::vector<CgRect> rects;
    StreamFrame frame;

    Frame(std::int64_t status, std::size_t width, std::size_t height, std::size_t bytes_per_row,
          std::uint8_t first = 0) {
        bytes.resize(bytes_per_row * height);
        std::iota(bytes.begin(), bytes.end(), first);
        frame.status = status;
        frame.pixel_format = pixel_format_32bgra;
        frame.width = width;
        frame.height = height;
        frame.bytes_per_row = bytes_per_row;
        frame.byte_count = bytes.size();
        frame.bytes = bytes.data();
    }
    Frame& dirty(std::vector<CgRect> r) {
        rects = std::move(r);
        frame.dirty_rects = std::span<const CgRect>(rects);
        return *this;
    }
};

// A complete 4 x 3 frame with padded rows and one dirty rectangle.
Frame complete(std::uint8_t first, std::vector<CgRect> rects = {{{0, 0}, {1, 1}}}) {
    Frame f(frame_status_complete, 4, 3, 20, first);
    f.dirty(std::move(rects));
    return f;
}

// The picture's bytes as a complete frame of 4 x 3 with rows of 20 bytes,
// numbered from first, gives them: the padding dropped.
std::vector<std::uint8_t> tight(std::uint8_t first) {
    std::vector<std::uint8_t> rows;
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t i = 0; i < 16; ++i) rows.push_back(std::uint8_t(first + y * 20 + i));
    return rows;
}

std::vector<std::uint8_t> bytes_of(const ImageView& image) { return {image.bytes.begin(), image.bytes.end()}; }

struct Rig {
    RecordingGraphics graphics;
    RecordingScreenCapture screen_capture;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<MacDisplayCapturer> capturer;
    Rig() { open(screen_capture.ops()); }
    void open(std::shared_ptr<const ScreenCaptureOps> ops) {
        capturer = std::make_unique<MacDisplayCapturer>(graphics.ops(), std::move(ops), display, size, alive);
    }
    // Starts the stream (the first damage call does) and says what was printed.
    std::string start() {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(capturer->damage(), Rects{}) << "nothing drawn before the first frame";
        return ::testing::internal::GetCapturedStderr();
    }
    void expect_clean() const {
        EXPECT_TRUE(graphics.live().empty()) << graphics.live().front();
        EXPECT_TRUE(graphics.objects.faults.empty()) << graphics.objects.faults.front();
        EXPECT_TRUE(screen_capture.live().empty()) << screen_capture.live().front();
        EXPECT_TRUE(screen_capture.objects.faults.empty()) << screen_capture.objects.faults.front();
    }
};

TEST(MacStreamCapture, StreamsItsOwnDisplayAtTheSessionsRateWithoutTheCursor) {
    struct Case {
        std::optional<std::uint32_t> told;
        std::int32_t per_second;
    };
    for (const Case c : {Case{20, 20}, Case{30, 30}, Case{60, 60}, Case{0, 1}, Case{std::nullopt, 60}}) {
        Rig rig;
        rig.screen_capture.listings = {{3, 5, 9}};
        if (c.told) rig.capturer->set_frame_rate(*c.told);
        EXPECT_EQ(rig.start(), "capture: ScreenCaptureKit\n");
        EXPECT_EQ(rig.screen_capture.log,
                  (Log{"displays 5000ms -> 3=display#1 5=display#2 9=display#3", "release display#1",
                       "release display#3", "start display#2 4x3 5000ms -> stream#1", "release display#2"}));
        const StreamRequest& r = *rig.screen_capture.request;
        EXPECT_EQ(r.pixel_format, four_char_code("BGRA"));
        EXPECT_EQ(r.minimum_frame_interval, (MediaTime{1, c.per_second}));
        EXPECT_EQ(r.queue_depth, 3);
        EXPECT_FALSE(r.shows_cursor);
        // The tablet's browser shows sRGB: pixels in the display's own colour
        // space would come out oversaturated or dull there.
        EXPECT_TRUE(r.srgb);
        EXPECT_TRUE(rig.graphics.log.empty()) << "no display image while the stream runs";

        rig.screen_capture.log.clear();
        rig.capturer.reset();
        EXPECT_EQ(rig.screen_capture.log, (Log{"stop stream#1 5000ms"}));
        rig.expect_clean();
    }
}

TEST(MacStreamCapture, ADisplayMadeAMomentAgoIsLookedForAgain) {
    Rig rig;
    rig.screen_capture.listings = {{}, {3}, {3, 5}};
    EXPECT_EQ(rig.start(), "capture: ScreenCaptureKit\n");
    EXPECT_EQ(rig.screen_capture.log,
              (Log{"displays 5000ms ->", "sleep 250ms", "displays 5000ms -> 3=display#1", "release display#1",
                   "sleep 250ms", "displays 5000ms -> 3=display#2 5=display#3", "release display#2",
                   "start display#3 4x3 5000ms -> stream#1", "release display#3"}));
    rig.capturer.reset();
    rig.expect_clean();
}

// Without the stream the display image stands in: a whole copy on every
// capture, and no word on what changed.
TEST(MacStreamCapture, FallsBackToTheDisplayImageWhenTheStreamCannotStart) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        std::string said;
        std::size_t listings;  // how often the displays were asked for
    };
    const Case cases[] = {
        {"no permission",
         [](Rig& rig) { rig.screen_capture.listing_error = "The user declined TCCs for application"; },
         "capture: CGDisplayCreateImage (ScreenCaptureKit could not start: The user declined TCCs for application)\n",
         1},
        {"never listed", [](Rig& rig) { rig.screen_capture.listings = {{3}}; },
         "capture: CGDisplayCreateImage (ScreenCaptureKit could not start: display 5 is not among the shareable "
         "displays)\n",
         20},
        {"start fails", [](Rig& rig) { rig.screen_capture.start_error = "Failed to start stream due to audio/video capture failure"; },
         "capture: CGDisplayCreateImage (ScreenCaptureKit could not start: Failed to start stream due to "
         "audio/video capture failure)\n",
         1},
        {"no ScreenCaptureKit", [](Rig& rig) { rig.open(nullptr); },
         "capture: CGDisplayCreateImage (ScreenCaptureKit could not start: not available on this system)\n", 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        c.arrange(rig);
        rig.graphics.images[display] = {4, 3, 16, tight(0)};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(rig.capturer->damage(), std::nullopt) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << c.name;
        const auto& log = rig.screen_capture.log;
        EXPECT_EQ(std::size_t(std::count_if(log.begin(), log.end(),
                                            [](const std::string& l) { return l.starts_with("displays"); })),
                  c.listings)
            << c.name;
        auto image = rig.capturer->capture();
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(bytes_of(*image), tight(0)) << c.name;
        EXPECT_EQ(rig.graphics.log.front(), "image 5 -> image#1") << c.name;
        // Decided once: no second attempt, no second line; and the monitor
        // goes on, pictured by the copies.
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(rig.capturer->ended()) << c.name;
        EXPECT_EQ(rig.capturer->damage(), std::nullopt) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
        rig.capturer.reset();
        rig.expect_clean();
    }
}

// A stream stopped after it started (the user chose "stop" in the menu bar,
// or the system took the display away) ends the monitor: the capture loop
// tells the tablet its screen paused. A copy of the whole display instead
// would go on showing what the user has just stopped sharing.
TEST(MacStreamCapture, AStreamStoppedAfterItStartedEndsTheMonitor) {
    struct Case {
        const char* name;
        // How the capture loop comes to hear of it: asking ended() at the top
        // of its round, or through the round's damage and capture calls.
        std::function<void(MacDisplayCapturer&)> look;
    };
    const Case cases[] = {
        {"asked whether it ended", [](MacDisplayCapturer& c) { EXPECT_TRUE(c.ended()); }},
        {"looking for what was drawn",
         [](MacDisplayCapturer& c) {
             EXPECT_EQ(c.damage(), std::nullopt);
             EXPECT_FALSE(c.capture());
         }},
        {"capturing", [](MacDisplayCapturer& c) { EXPECT_FALSE(c.capture()); }},
    };
    for (const auto& c : cases) {
        Rig rig;
        EXPECT_FALSE(rig.capturer->ended()) << c.name << ": not before the stream started";
        rig.start();
        rig.screen_capture.deliver(complete(0).frame);
        ASSERT_TRUE(rig.capturer->capture()) << c.name;
        EXPECT_FALSE(rig.capturer->ended()) << c.name << ": not while frames come";
        rig.graphics.images[display] = {4, 3, 16, tight(100)};

        rig.screen_capture.on_stop("The user stopped the stream");
        ::testing::internal::CaptureStderr();
        c.look(*rig.capturer);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "capture: ended (ScreenCaptureKit stopped: The user stopped the stream)\n")
            << c.name;
        EXPECT_EQ(rig.screen_capture.log.back(), "stop stream#1 5000ms") << c.name;

        // Ended for good: no picture of any kind, no new stream, no second line.
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(rig.capturer->ended()) << c.name;
        EXPECT_EQ(rig.capturer->damage(), std::nullopt) << c.name;
        EXPECT_FALSE(rig.capturer->capture()) << c.name;
        EXPECT_TRUE(rig.capturer->ended()) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_TRUE(rig.graphics.log.empty()) << c.name << ": " << rig.graphics.log.front();
        const auto& log = rig.screen_capture.log;
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("start"); }),
                  1)
            << c.name;
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("stop"); }),
                  1)
            << c.name;

        // Frames still on their way count for nothing.
        rig.screen_capture.deliver(complete(1).frame);
        EXPECT_FALSE(rig.capturer->capture()) << c.name;
        rig.capturer.reset();
        EXPECT_EQ(rig.screen_capture.log.back(), "stop stream#1 5000ms") << c.name << ": stopped once";
        rig.expect_clean();
    }
}

TEST(MacStreamCapture, PicturesAreCopiesOfTheFramesAndSayWhatWasDrawn) {
    Rig rig;
    rig.start();
    EXPECT_FALSE(rig.capturer->capture()) << "no picture before the first frame";

    Frame first = complete(0);
    rig.screen_capture.deliver(first.frame);
    std::fill(first.bytes.begin(), first.bytes.end(), 0xEE);  // the system reuses its buffer
    EXPECT_EQ(rig.capturer->damage(), (Rects{{0, 0, 4, 3}})) << "the first picture is new all over";
    auto image = rig.capturer->capture();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 4u);
    EXPECT_EQ(image->height, 3u);
    EXPECT_EQ(image->bytes_per_row, 16u);
    EXPECT_EQ(bytes_of(*image), tight(0));

    // A still screen: idle frames draw nothing and the picture stands.
    for (auto status : {frame_status_idle, frame_status_blank, frame_status_suspended, frame_status_stopped})
        rig.screen_capture.deliver(Frame(status, 0, 0, 0).frame);
    EXPECT_EQ(rig.capturer->damage(), Rects{});
    EXPECT_EQ(bytes_of(*rig.capturer->capture()), tight(0));

    // Two frames between two looks: the areas of both, the newer picture.
    rig.screen_capture.deliver(complete(1, {{{1, 1}, {2, 1}}}).frame);
    rig.screen_capture.deliver(complete(2, {{{3, 0}, {1, 1}}, {{0, 2}, {1, 1}}}).frame);
    EXPECT_EQ(rig.capturer->damage(), (Rects{{1, 1, 2, 1}, {3, 0, 1, 1}, {0, 2, 1, 1}}));
    EXPECT_EQ(bytes_of(*rig.capturer->capture()), tight(2));
    EXPECT_EQ(rig.capturer->damage(), Rects{});

    // The areas of a frame that came between the look and the capture come with the next look.
    rig.screen_capture.deliver(complete(3, {{{2, 2}, {1, 1}}}).frame);
    EXPECT_EQ(bytes_of(*rig.capturer->capture()), tight(3));
    EXPECT_EQ(rig.capturer->damage(), (Rects{{2, 2, 1, 1}}));
    rig.capturer.reset();
    rig.expect_clean();
}

// The system gives dirty rectangles in pixels at every display scale (the
// SDK: "The CGRects elements are specified in pixels"), and the stream has
// the display's pixels: a rectangle is the picture's pixels as it stands.
// Taken for points, a Retina display's changes would land at twice their
// place and most of the picture would never be sent again.
TEST(MacStreamCapture, DirtyRectanglesAreThePicturesPixelsAtEveryScale) {
    struct Case {
        const char* name;
        std::optional<std::vector<CgRect>> rects;
        double scale_factor = 1;
        double content_scale = 1;
        Rects damage;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Rects all{{0, 0, 4, 3}};
    const Case cases[] = {
        {"whole pixels", {{{{1, 1}, {2, 1}}}}, 1, 1, {{1, 1, 2, 1}}},
        {"parts of pixels round outwards", {{{{1.5, 0.5}, {1, 1}}}}, 1, 1, {{1, 0, 2, 2}}},
        {"pixels of a display at scale 2", {{{{1, 0}, {2, 2}}}}, 2, 1, {{1, 0, 2, 2}}},
        {"pixels of a display at scale 3", {{{{3, 2}, {1, 1}}}}, 3, 1, {{3, 2, 1, 1}}},
        {"pixels whatever the stream's own scaling", {{{{1, 1}, {2, 2}}}}, 2, 0.5, {{1, 1, 2, 2}}},
        {"pixels whatever scale is reported", {{{{0, 0}, {1, 1}}}}, 0, 1, {{0, 0, 1, 1}}},
        {"clipped to the picture", {{{{-2, -1}, {4, 3}}, {{3, 2}, {9, 9}}}}, 1, 1, {{0, 0, 2, 2}, {3, 2, 1, 1}}},
        {"negative sizes", {{{{3, 2}, {-2, -1}}}}, 1, 1, {{1, 1, 2, 1}}},
        {"wholly outside", {{{{4, 0}, {2, 2}}, {{0, -3}, {1, 1}}}}, 1, 1, {}},
        {"empty", {{{{1, 1}, {0, 0}}}}, 1, 1, {}},
        {"no rectangles given", std::nullopt, 1, 1, all},
        {"a rectangle that is not a number", {{{{nan, 0}, {1, 1}}}}, 1, 1, all},
        {"an infinite one", {{{{0, 0}, {std::numeric_limits<double>::infinity(), 1}}}}, 1, 1, all},
    };
    for (const auto& c : cases) {
        StreamPictures pictures;
        pictures.receive(complete(0).frame);
        ASSERT_EQ(pictures.take_damage(), all) << c.name;
        Frame f = complete(1);
        f.frame.dirty_rects.reset();
        if (c.rects) f.dirty(*c.rects);
        f.frame.scale_factor = c.scale_factor;
        f.frame.content_scale = c.content_scale;
        pictures.receive(f.frame);
        EXPECT_EQ(pictures.take_damage(), c.damage) << c.name;
    }
}

TEST(MacStreamCapture, ABusyScreenMergesItsAreasIntoTheirBounds) {
    StreamPictures pictures;
    Frame wide(frame_status_complete, 200, 100, 800);
    pictures.receive(wide.frame);
    pictures.take_damage();
    for (int i = 0; i < 70; ++i) {
        Frame f(frame_status_complete, 200, 100, 800);
        f.dirty({{{double(10 + i), double(20 + i % 5)}, {1, 1}}});
        pictures.receive(f.frame);
    }
    const Rects merged = pictures.take_damage();
    ASSERT_FALSE(merged.empty());
    EXPECT_LE(merged.size(), 64u);
    // Whatever the merging, every area drawn on is covered.
    for (int i = 0; i < 70; ++i) {
        const std::uint32_t x = 10 + i, y = 20 + i % 5;
        EXPECT_TRUE(std::any_of(merged.begin(), merged.end(), [&](const PixelRect& r) {
            return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        })) << x << "," << y;
    }
}

// A frame whose pixels cannot be read is dropped; the one after it says only
// what changed since the dropped one, so its picture counts as new all over.
TEST(MacStreamCapture, FramesThatCannotBeReadAreDroppedAndTheNextPictureIsNewAllOver) {
    struct Case {
        const char* name;
        std::function<void(StreamFrame&)> spoil;
    };
    const Case cases[] = {
        {"another pixel format", [](StreamFrame& f) { f.pixel_format = four_char_code("420v"); }},
        {"no pixel buffer", [](StreamFrame& f) { f.bytes = nullptr; }},
        {"one byte short", [](StreamFrame& f) { f.byte_count = 2 * 20 + 16 - 1; }},
        {"rows narrower than the width", [](StreamFrame& f) { f.bytes_per_row = 15; }},
        {"no width", [](StreamFrame& f) { f.width = 0; }},
        {"no height", [](StreamFrame& f) { f.height = 0; }},
        {"rows beyond any size", [](StreamFrame& f) { f.height = std::size_t(1) << 62; }},
        {"no status", [](StreamFrame& f) { f.status = frame_status_missing; }},
        {"a status never heard of", [](StreamFrame& f) { f.status = 42; }},
    };
    for (const auto& c : cases) {
        StreamPictures pictures;
        pictures.receive(complete(0).frame);
        pictures.take_damage();
        StreamPicture picture;
        ASSERT_TRUE(pictures.take_picture(picture));

        Frame spoilt = complete(7);
        c.spoil(spoilt.frame);
        pictures.receive(spoilt.frame);
        EXPECT_FALSE(pictures.take_picture(picture)) << c.name;
        EXPECT_EQ(picture.bytes, tight(0)) << c.name;
        EXPECT_EQ(pictures.take_damage(), Rects{}) << c.name << ": nothing new to look at yet";

        pictures.receive(complete(9, {{{0, 0}, {1, 1}}}).frame);
        EXPECT_EQ(pictures.take_damage(), (Rects{{0, 0, 4, 3}})) << c.name;
        ASSERT_TRUE(pictures.take_picture(picture)) << c.name;
        EXPECT_EQ(picture.bytes, tight(9)) << c.name;
    }
}

TEST(MacStreamCapture, TheLastRowNeedsNoPadding) {
    StreamPictures pictures;
    Frame f = complete(0);
    f.frame.byte_count = 2 * 20 + 16;
    pictures.receive(f.frame);
    StreamPicture picture;
    ASSERT_TRUE(pictures.take_picture(picture));
    EXPECT_EQ(picture.bytes, tight(0));
}

TEST(MacStreamCapture, APictureOfAnotherSizeIsNewAllOver) {
    StreamPictures pictures;
    pictures.receive(complete(0).frame);
    pictures.take_damage();
    Frame smaller(frame_status_complete, 2, 2, 8);
    smaller.dirty({{{0, 0}, {1, 1}}});
    pictures.receive(smaller.frame);
    EXPECT_EQ(pictures.take_damage(), (Rects{{0, 0, 2, 2}}));
}

TEST(MacStreamCapture, NoFrameCountsOnceTheStreamIsBeingStopped) {
    // Through the capturer: a frame that arrives while the stream stops
    // lands in what the stream's handlers hold, never in a capturer gone.
    {
        Rig rig;
        rig.start();
        Frame late = complete(0);
        rig.screen_capture.frame_while_stopping = late.frame;
        rig.capturer.reset();
        rig.screen_capture.deliver(complete(1).frame);
        rig.screen_capture.on_stop("stopped");
        rig.expect_clean();
    }
    // What a closed set of pictures makes of frames.
    StreamPictures pictures;
    pictures.close();
    pictures.receive(complete(0).frame);
    StreamPicture picture;
    EXPECT_FALSE(pictures.take_picture(picture));
    EXPECT_EQ(pictures.take_damage(), Rects{});
}

TEST(MacStreamCapture, AMonitorThatIsGoneIsNeitherStreamedNorCaptured) {
    Rig rig;
    rig.alive->store(false);
    EXPECT_EQ(rig.capturer->damage(), std::nullopt);
    EXPECT_FALSE(rig.capturer->capture());
    EXPECT_TRUE(rig.screen_capture.log.empty());
    EXPECT_TRUE(rig.graphics.log.empty());
}

TEST(MacStreamCapture, TheStreamStartsOnTheFirstCaptureToo) {
    Rig rig;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(rig.capturer->capture());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "capture: ScreenCaptureKit\n");
    rig.screen_capture.deliver(complete(4).frame);
    auto image = rig.capturer->capture();
    ASSERT_TRUE(image);
    EXPECT_EQ(bytes_of(*image), tight(4));
    EXPECT_EQ(std::count_if(rig.screen_capture.log.begin(), rig.screen_capture.log.end(),
                            [](const std::string& l) { return l.starts_with("start"); }),
              1);
}

}  // namespace
}  // namespace vantrel::platform::macos
