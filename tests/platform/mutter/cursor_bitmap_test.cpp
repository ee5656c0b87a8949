// The pointer's image as GNOME attaches it to a stream buffer: premultiplied
// pixels made straight, channel order, the cut, and metadata whose offsets or
// sizes point outside its own area refused rather than read.
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/linux/mutter/pipewire_frames.hpp"

namespace vantrel::platform::mutter {
namespace {

// One cursor metadata area: the cursor, its bitmap header and the pixels, each
// pixel filled with the given four bytes.
struct CursorMeta {
    spa_meta_cursor cursor{};
    spa_meta_bitmap bitmap{};
    std::vector<std::uint8_t> pixels;
    // Bytes cut from the end of the area by bytes(), which makes a truncated area for the failure
    // cases.
    std::size_t room_after = 0;  // bytes the area lacks (>0) at its end

    // Lays out a valid area: hot spot 3,5, the bitmap header right after the cursor, pixels right
    // after the header, and a stride of exactly one row of w * 4 bytes.
    CursorMeta(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> pixel,
               std::uint32_t format = SPA_VIDEO_FORMAT_RGBA) {
        cursor.id = 1;
        cursor.hotspot = {3, 5};
        cursor.bitmap_offset = sizeof(spa_meta_cursor);
        bitmap.format = format;
        bitmap.size = {w, h};
        bitmap.stride = std::int32_t(w * 4);
        bitmap.offset = sizeof(spa_meta_bitmap);
        pixels.resize(std::size_t(w) * h * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], pixel.data(), 4);
    }
    // Copies cursor, header and pixels back to back, matching the offsets set in the constructor,
    // then drops room_after bytes.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out(sizeof cursor + sizeof bitmap + pixels.size());
        std::memcpy(out.data(), &cursor, sizeof cursor);
        std::memcpy(out.data() + sizeof cursor, &bitmap, sizeof bitmap);
        std::memcpy(out.data() + sizeof cursor + sizeof bitmap, pixels.data(), pixels.size());
        out.resize(out.size() - room_after);
        return out;
    }
};

TEST(CursorBitmapTest, PremultipliedPixelsBecomeStraightRgbaInEitherChannelOrder) {
    struct Case {
        std::uint32_t format;
        std::array<std::uint8_t, 4> in;
        std::array<std::uint8_t, 4> out;
    };
    // Colour is divided by alpha and rounded to nearest. Worked: 64 * 255 / 128 = 127.5 → 128, and
    // 128 * 255 / 128 = 255. The BGRA input is the same pixel with blue first. Opaque pixels pass
    // unchanged, and alpha 0 stays all zero instead of dividing by zero.
    for (const auto& c : {Case{SPA_VIDEO_FORMAT_RGBA, {128, 64, 0, 128}, {255, 128, 0, 128}},
                          Case{SPA_VIDEO_FORMAT_BGRA, {0, 64, 128, 128}, {255, 128, 0, 128}},
                          Case{SPA_VIDEO_FORMAT_RGBA, {10, 20, 30, 255}, {10, 20, 30, 255}},
                          Case{SPA_VIDEO_FORMAT_RGBA, {0, 0, 0, 0}, {0, 0, 0, 0}}}) {
        const auto bytes = CursorMeta(4, 2, c.in, c.format).bytes();
        auto shape = cursor_bitmap_shape(bytes, 7);
        ASSERT_TRUE(shape) << c.format;
        EXPECT_EQ(shape->width, 4u);
        EXPECT_EQ(shape->height, 2u);
        EXPECT_EQ(shape->hot_x, 3u);
        // The hot spot's y of 5 is clamped to height - 1 = 1. The x of 3 already lies inside the
        // width of 4.
        EXPECT_EQ(shape->hot_y, 1u) << "the hot spot stays inside the image";
        EXPECT_EQ(shape->serial, 7u);
        ASSERT_EQ(shape->rgba.size(), 4u * 2 * 4);
        for (std::size_t i = 0; i < shape->rgba.size(); i += 4)
            EXPECT_EQ((std::array<std::uint8_t, 4>{shape->rgba[i], shape->rgba[i + 1], shape->rgba[i + 2],
                                                   shape->rgba[i + 3]}),
                      c.out);
    }
}

// The expected results require 300 rows and the hot spot's x of 380 to reach past max_shape_side.
// The shape is cut to a max_shape_side square, and the hot spot is clamped to its last column.
TEST(CursorBitmapTest, ALargeImageIsCutToTheLargestShapeSent) {
    CursorMeta meta(max_cursor_side, 300, {0, 0, 0, 255});
    meta.cursor.hotspot = {380, 2};
    auto shape = cursor_bitmap_shape(meta.bytes(), 1);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->width, max_shape_side);
    EXPECT_EQ(shape->height, max_shape_side);
    EXPECT_EQ(shape->hot_x, max_shape_side - 1);
    EXPECT_EQ(shape->rgba.size(), std::size_t(max_shape_side) * max_shape_side * 4);
}

// Each case spoils one field of an otherwise valid 4x4 area, and every one must give no shape. The
// area is never read outside its own bytes.
TEST(CursorBitmapTest, MetadataWithoutAnImageOrPointingOutsideItsAreaGivesNone) {
    struct Case {
        const char* what;
        void (*spoil)(CursorMeta&);
    };
    const Case cases[] = {
        {"no bitmap (shape unchanged)", [](CursorMeta& m) { m.cursor.bitmap_offset = 0; }},
        {"pointer hidden", [](CursorMeta& m) { m.cursor.id = 0; }},
        {"bitmap offset past the area", [](CursorMeta& m) { m.cursor.bitmap_offset = 1u << 30; }},
        {"pixels cut short", [](CursorMeta& m) { m.room_after = 1; }},
        {"pixel offset past the area", [](CursorMeta& m) { m.bitmap.offset = 0xFFFFFFF0u; }},
        {"pixel offset inside the header", [](CursorMeta& m) { m.bitmap.offset = 4; }},
        {"stride shorter than a row", [](CursorMeta& m) { m.bitmap.stride = 4; }},
        {"negative stride", [](CursorMeta& m) { m.bitmap.stride = -16; }},
        {"huge stride", [](CursorMeta& m) { m.bitmap.stride = 0x7FFFFFFF; }},
        {"no width", [](CursorMeta& m) { m.bitmap.size.width = 0; }},
        {"wider than any cursor", [](CursorMeta& m) { m.bitmap.size.width = max_cursor_side + 1; }},
        {"taller than its pixels", [](CursorMeta& m) { m.bitmap.size.height = 0xFFFFFFFFu; }},
        {"a format without alpha", [](CursorMeta& m) { m.bitmap.format = SPA_VIDEO_FORMAT_RGBx; }},
    };
    for (const auto& c : cases) {
        CursorMeta meta(4, 4, {255, 255, 255, 255});
        c.spoil(meta);
        EXPECT_EQ(cursor_bitmap_shape(meta.bytes(), 1), nullptr) << c.what;
    }
    // One byte short of a cursor header, so not even the cursor can be read.
    const std::vector<std::uint8_t> tiny(sizeof(spa_meta_cursor) - 1, 0);
    EXPECT_EQ(cursor_bitmap_shape(tiny, 1), nullptr) << "an area too small for a cursor";
}

}  // namespace
}  // namespace vantrel::platform::mutter
