// PNG pictures decode (with libpng, as a browser would) to exactly the
// captured pixels, in the smallest palette depth their colours allow; the
// format of an area follows its colours and what the viewers take.
#include "capture/png_encoder.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "fake_screen.hpp"

namespace vantrel::capture {
namespace {

using fakes::FakeImage;

// The view refers to the picture's own bytes (its bytes member is a span, cut with subspan below),
// so each FakeImage must outlive its views.
platform::ImageView view(const FakeImage& img) { return {img.width, img.height, img.bytes_per_row, img.bytes}; }

// A picture whose pixel (x, y) takes colour (x + y * w) % colours, from a
// spread of distinct colours; rows padded with bytes that must not matter.
FakeImage with_colours(std::uint32_t w, std::uint32_t h, std::uint32_t colours, std::size_t pad = 12) {
    // Each row holds w pixels of four bytes plus pad spare bytes; with the default 12, a 13-pixel
    // row takes 64 bytes.
    FakeImage img{w, h, std::size_t(w) * 4 + pad, {}};
    // Filling with 0xAB first leaves the padding non-zero, so an encoder that read it would
    // produce wrong pixels or extra palette entries.
    img.bytes.assign(img.bytes_per_row * h, 0xAB);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t c = (x + y * w) % colours;
            auto* p = &img.bytes[y * img.bytes_per_row + x * 4];
            // Bytes are blue, green, red and a fourth byte of 0x11; for c = 1 the pixel is 7, 0,
            // 254. Red and green together determine c, so there are exactly colours distinct
            // colours whenever w * h is at least that many.
            p[0] = std::uint8_t(c * 7), p[1] = std::uint8_t(c >> 3), p[2] = std::uint8_t(255 - c), p[3] = 0x11;
        }
    return img;
}

struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Reads with libpng's simplified API into packed 8-bit RGB, whatever the file's own depth or
// palette. Either stage failing yields nullopt, so a broken file fails the test instead of
// crashing it.
std::optional<Decoded> decode(const Bytes& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE uses the format just set, three bytes per pixel, so the buffer matches the
    // row stride of 0 passed below.
    Decoded d{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) return std::nullopt;
    return d;
}

TEST(PngEncoder, DecodesToExactlyThePixelsInTheFewestBitsThatHoldThem) {
    struct Case {
        std::string name;
        std::uint32_t w, h, colours;
        int depth, colour_type;  // as the file's header states them
    };
    // Depth is the smallest PNG palette depth (1, 2, 4 or 8 bits) that indexes the colours. Colour
    // type 3 is a palette and 2 is plain RGB, expected once 700 colours exceed the 256 a palette
    // holds. Odd widths leave the last byte of each packed row partly used.
    const Case cases[] = {
        {"one colour", 17, 5, 1, 1, 3},        {"two colours, odd width", 13, 9, 2, 1, 3},
        {"four colours", 31, 7, 4, 2, 3},      {"sixteen colours", 33, 6, 16, 4, 3},
        {"a full palette", 64, 64, 256, 8, 3}, {"more than a palette holds", 40, 20, 700, 8, 2},
        {"a single pixel", 1, 1, 1, 1, 3},
    };
    PngEncoder encoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto img = with_colours(c.w, c.h, c.colours);
        const auto png = encoder.encode(view(img), 10);
        ASSERT_TRUE(png) << png.error();
        EXPECT_EQ(png->codec, Codec::png);
        const Bytes& file = *png->payload;
        // 33 bytes are the 8-byte signature plus the whole IHDR chunk; offsets 24 and 25 inside it
        // are the bit depth and the colour type.
        ASSERT_GT(file.size(), 33u);
        EXPECT_EQ(file[24], c.depth);
        EXPECT_EQ(file[25], c.colour_type);
        const auto d = decode(file);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->width, c.w);
        ASSERT_EQ(d->height, c.h);
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x) {
                const auto* p = &img.bytes[y * img.bytes_per_row + x * 4];
                const auto* q = &d->rgb[(std::size_t(y) * c.w + x) * 3];
                // Source pixels are blue-green-red and decoded ones are red-green-blue, hence the
                // swapped indices.
                wrong += q[0] != p[2] || q[1] != p[1] || q[2] != p[0];
            }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(PngEncoder, ACropOfALargerPictureIsEncodedAlone) {
    const auto img = with_colours(50, 40, 5);
    const platform::ImageView whole = view(img);
    // The crop's bytes end with its last pixel, as the capture loop cuts areas.
    const std::size_t first = 10 * img.bytes_per_row + 20 * 4;
    const std::size_t length = 9 * img.bytes_per_row + 16 * 4;
    const platform::ImageView crop{16, 10, img.bytes_per_row, whole.bytes.subspan(first, length)};
    PngEncoder encoder;
    const auto png = encoder.encode(crop, 0);
    ASSERT_TRUE(png) << png.error();
    const auto d = decode(*png->payload);
    ASSERT_TRUE(d);
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            // Adding 20 columns and 10 rows maps the crop's (x, y) back into the whole picture.
            const auto* p = &img.bytes[(y + 10) * img.bytes_per_row + (x + 20) * 4];
            const auto* q = &d->rgb[(std::size_t(y) * 16 + x) * 3];
            ASSERT_TRUE(q[0] == p[2] && q[1] == p[1] && q[2] == p[0]) << x << "," << y;
        }
}

TEST(PngEncoder, RefusesWhatItCannotEncodeWithoutReadingOutside) {
    const auto img = with_colours(8, 8, 3, 0);
    const std::vector<std::uint8_t> short_bytes(8 * 4 * 7, 0);
    // The four cases are zero width, zero height, a stride of 16 bytes under the 32 that 8 pixels
    // need, and 224 bytes where 8 rows of 32 need 256.
    const platform::ImageView cases[] = {
        {0, 8, 32, img.bytes},
        {8, 0, 32, img.bytes},
        {8, 8, 16, img.bytes},  // rows narrower than their pixels
        {8, 8, 32, short_bytes},
    };
    PngEncoder encoder;
    for (const auto& c : cases) EXPECT_FALSE(encoder.encode(c, 0));
    EXPECT_TRUE(encoder.encode(view(img), 0)) << "a refusal leaves the encoder usable";
}

TEST(Encoders, FewColoursGoLosslessWhereTheViewersTakeIt) {
    const auto text = with_colours(64, 64, 40);
    const auto photo = with_colours(64, 64, 4096);
    // 256 colours fill a palette exactly; 257 is the first count that a palette cannot index.
    const auto full_palette = with_colours(64, 64, 256), one_more = with_colours(64, 64, 257);
    const CodecSet both = jpeg_only | codec_bit(Codec::png);
    Encoders encoders;
    struct Case {
        const char* name;
        const FakeImage& picture;
        CodecSet allowed;
        Codec expected;
    };
    const Case cases[] = {
        {"text where PNG is taken", text, both, Codec::png},
        {"text where it is not", text, jpeg_only, Codec::jpeg},
        {"a photo", photo, both, Codec::jpeg},
        {"exactly a palette", full_palette, both, Codec::png},
        {"one colour more", one_more, both, Codec::jpeg},
    };
    for (const auto& c : cases) {
        const auto got = encoders.encode(view(c.picture), c.allowed, 52);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->codec, c.expected) << c.name;
        // A PNG file begins with the byte 0x89 and a JPEG with 0xFF, so this checks that the
        // payload holds the format named by codec.
        EXPECT_EQ((*got->payload)[0], c.expected == Codec::png ? 0x89 : 0xFF) << c.name << ": the file is what it says";
    }
    // encode_as skips the choice by colours: the 4096-colour photo still comes out as a PNG that
    // decodes.
    const auto forced = encoders.encode_as(Codec::png, view(photo), 52);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->codec, Codec::png);
    EXPECT_TRUE(decode(*forced->payload));
}

TEST(PicturePalette, ListsColoursInOrderOfAppearanceUpToTheLimit) {
    const auto img = with_colours(10, 3, 6);
    const auto palette = picture_palette(view(img), 256);
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->size(), 6u);
    // Colour 1 is stored as blue 7, green 0, red 254; the palette packs it with red in the high
    // byte, then green, then blue.
    EXPECT_EQ((*palette)[1], (std::uint32_t(254) << 16) | (0u << 8) | 7u);
    // Six colours against a limit of five give no palette at all rather than a partial one.
    EXPECT_FALSE(picture_palette(view(img), 5));
}

}  // namespace
}  // namespace vantrel::capture
