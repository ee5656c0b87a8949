// Capture through CoreGraphics: the picture's rows and stride, the bounds of
// what is read, the pointer relative to the display, and the permission checks.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/macos/mac_screen.hpp"
#include "recording_graphics.hpp"

namespace vantrel::platform::macos {
namespace {

using testing::RecordingGraphics;
using Log = std::vector<std::string>;

// The display every capturer here is made for; the fake's log names it as 5 in its "image" and
// "bounds" lines.
constexpr DisplayId display = 5;

// A capturer over the recording CoreGraphics fake with no ScreenCaptureKit ops, a requested size
// of zero and an alive flag that stays true.
struct Rig {
    RecordingGraphics graphics;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<MacDisplayCapturer> capturer;
    // Without ScreenCaptureKit every capture is a display image.
    Rig() { capturer = std::make_unique<MacDisplayCapturer>(graphics.ops(), nullptr, display, PixelSize{}, alive); }
    // Called after the capturer is gone: every fake object must be released and no misuse
    // recorded. The streamed front() is evaluated only when the check fails, so it never reads an
    // empty vector.
    void expect_clean() const {
        EXPECT_TRUE(graphics.live().empty()) << graphics.live().front();
        EXPECT_TRUE(graphics.objects.faults.empty()) << graphics.objects.faults.front();
    }
};

// Bytes 0, 1, 2 and so on, so each byte's value is its own index and shows where it ended up. The
// counter is a byte and wraps after 255; the tests here ask for at most 60.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t(0));
    return bytes;
}

TEST(MacCapture, PictureKeepsItsPaddedRowsUntilTheNextCapture) {
    Rig rig;
    // 3 x 2 pixels in rows of 16 bytes: 4 bytes of padding per row.
    rig.graphics.images[display] = {3, 2, 16, counting_bytes(32)};
    auto image = rig.capturer->capture();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->bytes_per_row, 16u);
    ASSERT_EQ(image->bytes.size(), 32u);
    // Row 1 starts at byte 16, column 2 adds 2 × 4 and channel 2 adds 2: index 26, whose value is
    // 26. The padded rows come through unchanged.
    EXPECT_EQ(image->bytes[16 + 2 * 4 + 2], 16 + 8 + 2);  // red of row 1, column 2
    // The image goes at once; its pixel copy stays while the view is in use.
    EXPECT_EQ(rig.graphics.log, (Log{"image 5 -> image#1", "copy provider-of-image#1 -> data#1", "release image#1"}));
    EXPECT_EQ(rig.graphics.live(), (Log{"data#1"}));

    // Cleared so the second capture's order shows alone: the previous pixel copy is released
    // before the next image is taken.
    rig.graphics.log.clear();
    ASSERT_TRUE(rig.capturer->capture());
    EXPECT_EQ(rig.graphics.log,
              (Log{"release data#1", "image 5 -> image#2", "copy provider-of-image#2 -> data#2", "release image#2"}));
    // Dropping the capturer releases data#2, the last copy still held.
    rig.capturer.reset();
    rig.expect_clean();
}

// For a 4 × 3 picture with rows of 16 bytes the pixels need 16 × 3 = 48 bytes. So 47 is short, and
// a 15-byte stride cannot hold 4 four-byte pixels. The huge sizes are cases where stride × height
// cannot be held.
TEST(MacCapture, PicturesThatDoNotHoldWhatTheyPromiseAreFailedCaptures) {
    struct Case {
        const char* name;
        RecordingGraphics::Image image;
        bool usable;
    };
    const Case cases[] = {
        {"exact rows", {4, 3, 16, counting_bytes(48)}, true},
        {"longer copy", {4, 3, 16, counting_bytes(60)}, true},
        {"one byte short", {4, 3, 16, counting_bytes(47)}, false},
        {"stride narrower than a row", {4, 3, 15, counting_bytes(48)}, false},
        {"zero width", {0, 3, 16, counting_bytes(48)}, false},
        {"zero height", {4, 0, 16, counting_bytes(48)}, false},
        {"rows beyond any length", {4, std::size_t(1) << 62, 16, counting_bytes(48)}, false},
        {"width beyond 32 bits", {std::size_t(1) << 33, 1, std::size_t(1) << 35, counting_bytes(48)}, false},
        {"negative length", {4, 3, 16, counting_bytes(48), true, false, -1}, false},
        {"length beyond the bytes' size reported", {4, 3, 16, counting_bytes(48), true, false, 47}, false},
        {"no data provider", {4, 3, 16, counting_bytes(48), false}, false},
        {"copy fails", {4, 3, 16, counting_bytes(48), true, true}, false},
    };
    // A fresh rig per case, so nothing one case leaves live is blamed on the next.
    for (const auto& c : cases) {
        Rig rig;
        rig.graphics.images[display] = c.image;
        auto image = rig.capturer->capture();
        EXPECT_EQ(bool(image), c.usable) << c.name;
        if (image) {
            // A picture that is accepted, even from the 60-byte copy, holds at least every row it
            // claims.
            EXPECT_GE(image->bytes.size(), image->bytes_per_row * image->height) << c.name;
        }
        // Reset before the check, so a refused picture's copy must have been released as well.
        rig.capturer.reset();
        rig.expect_clean();
    }
}

// The pixels are used as blue, green, red and an ignored byte: only an image
// laid out that way in memory is a picture.
TEST(MacCapture, OnlyImagesOfBlueGreenRedAndAFourthBytePerPixelArePictures) {
    struct Case {
        const char* name;
        std::size_t bits_per_pixel;
        std::uint32_t bitmap_info;
        bool usable;
    };
    // With 32-bit little-endian order and alpha or skip first, memory holds blue, green, red and
    // then the fourth byte. The 0x100 case shows that bits outside the layout do not matter.
    const Case cases[] = {
        {"32-bit little-endian, no alpha, skip first", 32, bitmap_byte_order_32_little | image_alpha_none_skip_first,
         true},
        {"32-bit little-endian, premultiplied alpha first", 32,
         bitmap_byte_order_32_little | image_alpha_premultiplied_first, true},
        {"32-bit little-endian, alpha first", 32, bitmap_byte_order_32_little | image_alpha_first, true},
        {"other flags beside the layout", 32, bitmap_byte_order_32_little | image_alpha_none_skip_first | 0x100,
         true},
        {"default byte order (big-endian: X, R, G, B)", 32, image_alpha_none_skip_first, false},
        {"32-bit big-endian", 32, bitmap_byte_order_32_big | image_alpha_premultiplied_first, false},
        {"alpha last (R, G, B, A reversed: A, B, G, R)", 32,
         bitmap_byte_order_32_little | image_alpha_premultiplied_last, false},
        {"skip last", 32, bitmap_byte_order_32_little | image_alpha_none_skip_last, false},
        {"no alpha at all", 32, bitmap_byte_order_32_little | image_alpha_none, false},
        {"24 bits per pixel", 24, bitmap_byte_order_32_little | image_alpha_none_skip_first, false},
        {"64 bits per pixel", 64, bitmap_byte_order_32_little | image_alpha_none_skip_first, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        // The same 4 × 3 bytes in every case, so only the bit depth and layout decide.
        RecordingGraphics::Image image{4, 3, 16, counting_bytes(48)};
        image.bits_per_pixel = c.bits_per_pixel;
        image.bitmap_info = c.bitmap_info;
        rig.graphics.images[display] = image;
        EXPECT_EQ(bool(rig.capturer->capture()), c.usable) << c.name;
        rig.capturer.reset();
        rig.expect_clean();
    }
}

// No image is set for the display, so the fake answers nil: no copy is made and nothing is
// released.
TEST(MacCapture, NoImageIsNoPicture) {
    Rig rig;
    EXPECT_FALSE(rig.capturer->capture());
    EXPECT_EQ(rig.graphics.log, (Log{"image 5 -> nil"}));
    rig.expect_clean();
}

// The display's origin is (1440, -200), so 1500.75 - 1440 = 60.75 and -250 - (-200) = -50. The log
// shows the source released before the location is read, and the bounds asked last.
TEST(MacCapture, PointerIsTheEventLocationLessTheDisplayOrigin) {
    Rig rig;
    rig.graphics.bounds[display] = {{1440, -200}, {800, 600}};
    rig.graphics.pointer_location = {1500.75, -250};
    auto at = rig.capturer->pointer();
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, (Point{60.75, -50}));
    EXPECT_EQ(rig.graphics.log, (Log{"source 0 -> source#1", "event source#1 -> event#1", "release source#1",
                                     "location event#1", "release event#1", "bounds 5"}));
    rig.expect_clean();
}

TEST(MacCapture, PointerIsUnknownWithoutSourceOrEvent) {
    // One pass makes the event source fail, the other the event. Either way there is no pointer
    // and nothing is left live.
    for (bool source_fails : {true, false}) {
        Rig rig;
        (source_fails ? rig.graphics.failing_sources : rig.graphics.failing_events) = {1};
        EXPECT_FALSE(rig.capturer->pointer());
        rig.expect_clean();
    }
}

// The check logs only "preflight" and the request only "request": each is asked once. The fake
// flips its answer after asking, so whichever call fails carries the refusal.
TEST(MacScreenAccess, PreflightNeverAsksAndRequestReportsTheStateAfterAsking) {
    for (bool allowed : {true, false}) {
        RecordingGraphics graphics;
        graphics.capture_allowed = allowed;
        graphics.capture_allowed_after_ask = !allowed;
        MacScreen screen(graphics.ops());
        auto checked = screen.check_capture_access();
        auto requested = screen.request_capture_access();
        EXPECT_EQ(bool(checked), allowed);
        EXPECT_EQ(bool(requested), !allowed);
        // The refused call: the request when access was allowed at first, otherwise the check.
        const auto& refusal = allowed ? requested : checked;
        EXPECT_EQ(refusal.error(), "screen recording permission denied");
        EXPECT_EQ(graphics.log, (Log{"preflight", "request"}));
    }
}

TEST(MacInputAccess, AsksTheUserOnceAndSaysHowToGrantIt) {
    RecordingGraphics graphics;
    InputAccess access(graphics.ops());
    // Only the first check prompts, as the log's single "trusted? prompt" shows. Later checks ask
    // quietly, and the refusal names the permission and where to grant it.
    auto first = access.check();
    auto second = access.check();
    ASSERT_FALSE(first);
    ASSERT_FALSE(second);
    EXPECT_NE(first.error().find("permission"), std::string::npos);
    EXPECT_NE(first.error().find("Accessibility"), std::string::npos);
    // Once the fake trusts the process, the next check passes without a new prompt.
    graphics.trusted = true;
    EXPECT_TRUE(access.check());
    EXPECT_EQ(graphics.log, (Log{"trusted? prompt", "trusted?", "trusted?"}));
}

// Connect asks the screen; the prompt must not come back on every Connect.
TEST(MacInputAccess, TheScreenAnswersForInputAndPromptsOnlyOnce) {
    RecordingGraphics graphics;
    // The screen's input check keeps the same rule across calls: one prompt, then quiet asks.
    MacScreen screen(graphics.ops());
    auto refused = screen.check_input_access();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("Accessibility"), std::string::npos);
    ASSERT_FALSE(screen.check_input_access());
    graphics.trusted = true;
    EXPECT_TRUE(screen.check_input_access());
    EXPECT_EQ(graphics.log, (Log{"trusted? prompt", "trusted?", "trusted?"}));
}

}  // namespace
}  // namespace vantrel::platform::macos
