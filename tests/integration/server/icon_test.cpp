// The home-screen icon as a browser gets it: a real PNG decode of the served bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "fixture.hpp"

namespace vantrel::testing {
namespace {

// Decoded result: the IHDR fields the test checks, plus pixel bytes with the row filters already
// undone.
struct Png {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
    std::vector<std::uint8_t> rgba;  // unfiltered rows, 4 bytes per pixel
};

// Reads four bytes at `at` as a big-endian unsigned value, which is how PNG stores lengths, CRCs
// and IHDR sizes; the caller must ensure four bytes exist there.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

// Walks the chunk list, checks each CRC, joins the IDAT data, inflates it with zlib and undoes the
// per-row filters. The stride math assumes 8-bit, four-channel, non-interlaced pixels; the test
// asserts those IHDR fields afterwards.
Png decode_png(const std::string& file) {
    if (file.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) throw std::runtime_error("no PNG signature");
    Png png;
    std::string idat;
    // Each chunk has 12 bytes of framing (length, type, CRC) around its data, so a shorter tail
    // cannot hold another chunk.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const auto length = be32(file, at);
        const auto type = file.substr(at + 4, 4);
        const auto data = file.substr(at + 8, length);
        const auto crc = be32(file, at + 8 + length);
        // The CRC covers the four type bytes and the data, but not the length field.
        if (crc != crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), length + 4))
            throw std::runtime_error("bad CRC in " + type);
        if (type == "IHDR") {
            png.width = be32(data, 0);
            png.height = be32(data, 4);
            png.bit_depth = std::uint8_t(data[8]);
            png.colour_type = std::uint8_t(data[9]);
            // Byte 12 follows compression method (10) and filter method (11), which are not read.
            png.interlace = std::uint8_t(data[12]);
        } else if (type == "IDAT") {
            // IDAT chunks are pieces of one zlib stream, so they must be joined before inflating.
            idat += data;
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    const std::size_t stride = std::size_t(png.width) * 4;
    // Each row starts with one filter-type byte. For 180×180 this gives 180 × 721 = 129780 bytes.
    std::vector<std::uint8_t> raw((stride + 1) * png.height);
    uLongf raw_size = raw.size();
    // The inflated size must match exactly; a short or long stream means the header and the data
    // disagree.
    if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        raw_size != raw.size())
        throw std::runtime_error("IDAT does not inflate to the image size");
    png.rgba.resize(stride * png.height);
    for (std::size_t y = 0; y < png.height; ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = &png.rgba[y * stride];
        // The row above comes from the output, since prediction uses unfiltered bytes.
        const std::uint8_t* up = y ? out - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the same channel one pixel left, b is directly above, and c is above-left. Each
            // is zero outside the image.
            const int a = i >= 4 ? out[i - 4] : 0, b = up ? up[i] : 0, c = (up && i >= 4) ? up[i - 4] : 0;
            int predictor = 0;
            switch (filter) {
            case 0: predictor = 0; break;
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: {
                // Paeth picks the neighbour nearest to a+b−c. For example, with a=10, b=20, c=15:
                // p=15, pa=5, pb=5, pc=0, so c is chosen.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: throw std::runtime_error("unknown filter");
            }
            // The sum wraps modulo 256, as PNG filtering requires.
            out[i] = std::uint8_t(in[i] + predictor);
        }
    }
    return png;
}

using Icon = ServerTest;

TEST_F(Icon, IsAnOpaque180SquareRgbaPngOfTheDescribedColours) {
    start();
    auto r = http(port, "GET", "/apple-touch-icon.png");
    ASSERT_EQ(r.status, 200);
    const Png png = decode_png(r.body);
    EXPECT_EQ(png.width, 180u);
    EXPECT_EQ(png.height, 180u);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.colour_type, 6);  // RGBA
    EXPECT_EQ(png.interlace, 0);
    int translucent = 0;
    // Alpha is every fourth byte starting at offset 3; values of 254 and 255 both count as opaque.
    for (std::size_t i = 3; i < png.rgba.size(); i += 4) translucent += png.rgba[i] < 254;
    EXPECT_EQ(translucent, 0);

    auto pixel = [&](int x, int y) {
        const auto* p = &png.rgba[(std::size_t(y) * png.width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 12) return false;
        return true;
    };
    EXPECT_TRUE(near(pixel(0, 0), {255, 255, 255}));      // white outside the rounded corner
    EXPECT_TRUE(near(pixel(179, 179), {255, 255, 255}));
    EXPECT_TRUE(near(pixel(90, 2), {49, 159, 255}));      // gradient top
    EXPECT_TRUE(near(pixel(90, 177), {5, 102, 227}));     // gradient bottom
    int white_inside = 0;  // the line drawing in the middle
    // This scans a 140×100 region (14000 pixels), of which at least 500 must be near white.
    for (int y = 40; y < 140; ++y)
        for (int x = 20; x < 160; ++x) white_inside += near(pixel(x, y), {255, 255, 255});
    EXPECT_GT(white_inside, 500);
}

}  // namespace
}  // namespace vantrel::testing
