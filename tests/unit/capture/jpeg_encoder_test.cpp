// Decodes the encoder's output with libjpeg and checks the file a browser
// will get: baseline JFIF, 4:4:4, libjpeg-scaled standard tables, and the
// picture itself (stride and B,G,R byte order honoured).
#include "capture/jpeg_encoder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "fakes/fake_screen.hpp"

namespace vantrel::capture {
namespace {

using fakes::FakeImage;

// The example tables of ITU-T T.81 Annex K, in natural order.
constexpr std::array<int, 64> luminance_table{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> chrominance_table{
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

std::array<int, 64> scaled(const std::array<int, 64>& table, int quality) {
    // At quality 25 the scale is 5000/25 = 200, and at quality 60 it is 200 - 120 = 80. Quality
    // must be at least 1, which every effective value in the tests is.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<int, 64> out{};
    // Rounds to the nearest integer and keeps each entry in 1..255. For example, 16 at scale 80
    // gives 1330/100 = 13, and any entry at quality 100 (scale 0) gives 50/100 = 0, which is
    // raised to 1.
    for (int i = 0; i < 64; ++i) out[i] = std::clamp((table[i] * scale + 50) / 100, 1, 255);
    return out;
}

// The code-length counts (BITS) of the standard's example Huffman tables.
constexpr std::array<int, 16> dc_luminance_bits{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<int, 16> ac_luminance_bits{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::array<int, 16> dc_chrominance_bits{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::array<int, 16> ac_chrominance_bits{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};

struct Component {
    int h_samp, v_samp, quant_tbl_no;
};

struct Decoded {
    unsigned width = 0, height = 0;
    int components = 0, precision = 0;
    J_COLOR_SPACE color_space = JCS_UNKNOWN;
    bool progressive = true, arithmetic = true, jfif = false;
    std::vector<Component> comps;
    std::array<std::array<int, 64>, 2> quant{};
    std::array<std::array<int, 16>, 2> dc_bits{}, ac_bits{};
    std::vector<std::uint8_t> rgb;  // decoded, packed R,G,B
};

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which would end the process, with a jump back to the
// setjmp in decode. The cast is valid because pub is the first member of ErrorManager and
// cinfo.err is set to &err.pub.
[[noreturn]] void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

// Everything here is filled in through `out`, which outlives a longjmp.
bool decode(const Bytes& jpeg, Decoded& out) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error;
    // setjmp returns zero on the first pass. It returns nonzero only after on_error jumps here,
    // and then the half-built decompressor is destroyed and the failure is reported as false.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    // Passing TRUE makes a file with no image an error, so it ends in the longjmp path.
    jpeg_read_header(&cinfo, TRUE);
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    out.components = cinfo.num_components;
    out.precision = cinfo.data_precision;
    // jpeg_color_space is the colour space stored in the file, read before any output conversion
    // is applied.
    out.color_space = cinfo.jpeg_color_space;
    out.progressive = cinfo.progressive_mode;
    out.arithmetic = cinfo.arith_code;
    out.jfif = cinfo.saw_JFIF_marker;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const auto& ci = cinfo.comp_info[c];
        out.comps.push_back({ci.h_samp_factor, ci.v_samp_factor, ci.quant_tbl_no});
    }
    // Only table slots 0 and 1 are copied. A slot the file never defined stays all zeros, so
    // comparing it with an expected table fails.
    for (int t = 0; t < 2; ++t) {
        if (cinfo.quant_tbl_ptrs[t])
            for (int i = 0; i < 64; ++i) out.quant[t][i] = cinfo.quant_tbl_ptrs[t]->quantval[i];
        if (cinfo.dc_huff_tbl_ptrs[t])
            for (int i = 0; i < 16; ++i) out.dc_bits[t][i] = cinfo.dc_huff_tbl_ptrs[t]->bits[i + 1];
        if (cinfo.ac_huff_tbl_ptrs[t])
            for (int i = 0; i < 16; ++i) out.ac_bits[t][i] = cinfo.ac_huff_tbl_ptrs[t]->bits[i + 1];
    }
    // Must be set between reading the header and starting decompression. It makes rgb hold R,G,B
    // whatever colour space the file stores.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.rgb.assign(std::size_t(cinfo.output_width) * cinfo.output_height * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each call writes one decoded row straight into its slot in out.rgb, at output_scanline
        // times three bytes per pixel.
        JSAMPROW row = &out.rgb[std::size_t(cinfo.output_scanline) * cinfo.output_width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// The frame markers of the file, up to the start of scan.
std::vector<int> markers_before_scan(const Bytes& jpeg) {
    std::vector<int> markers;
    std::size_t i = 2;  // after SOI
    // Stops at the first byte that is not 0xFF, or when fewer than four bytes remain for a marker
    // and its length.
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const int marker = jpeg[i + 1];
        markers.push_back(marker);
        if (marker == 0xDA) break;
        // The two-byte segment length counts itself but not the marker. For example, a length of
        // 17 advances 19 bytes to the next marker.
        i += 2 + (std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    return markers;
}

// A picture with detail in every channel, so that a wrong stride or channel order shows.
FakeImage pattern(std::uint32_t w, std::uint32_t h, std::size_t pad, std::uint8_t filler) {
    // The row stride is four bytes per pixel plus pad. The padding and every fourth byte take
    // filler, so they differ between images that share the same pixels.
    FakeImage img{w, h, std::size_t(w) * 4 + pad, {}};
    img.bytes.assign(img.bytes_per_row * h, filler);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = &img.bytes[y * img.bytes_per_row + x * 4];
            // Byte 0 varies with x and byte 1 with y, each wrapping at 256. Byte 2 alternates
            // between 240 and 20 as a checkerboard, so each channel position carries a distinct
            // pattern.
            p[0] = std::uint8_t(x * 7), p[1] = std::uint8_t(y * 11), p[2] = std::uint8_t((x + y) % 2 ? 240 : 20);
            p[3] = filler;  // the fourth byte is ignored
        }
    return img;
}

// The view refers to img's bytes, so img must outlive every use of the view.
platform::ImageView view(const FakeImage& img) { return {img.width, img.height, img.bytes_per_row, img.bytes}; }

TEST(JpegEncoder, BaselineJfif444WithScaledStandardTables) {
    JpegEncoder encoder;
    const auto img = pattern(37, 21, 0, 0xFF);
    struct Case {
        int quality, effective;
    };
    // Qualities outside 1..100 are expected to be clamped. 0 and -7 encode as 1, while 101 and 255
    // encode as 100.
    for (const auto [quality, effective] :
         {Case{1, 1}, Case{25, 25}, Case{40, 40}, Case{52, 52}, Case{60, 60}, Case{100, 100}, Case{0, 1},
          Case{-7, 1}, Case{101, 100}, Case{255, 100}}) {
        SCOPED_TRACE(quality);
        const auto jpeg = encoder.encode(view(img), quality);
        ASSERT_TRUE(jpeg) << jpeg.error();
        Decoded d;
        ASSERT_TRUE(decode(*jpeg->payload, d));
        EXPECT_EQ(d.width, 37u);
        EXPECT_EQ(d.height, 21u);
        EXPECT_EQ(d.precision, 8);
        EXPECT_EQ(d.color_space, JCS_YCbCr);
        EXPECT_TRUE(d.jfif);
        EXPECT_FALSE(d.progressive);
        EXPECT_FALSE(d.arithmetic);
        ASSERT_EQ(d.components, 3);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(d.comps[c].h_samp, 1);
            EXPECT_EQ(d.comps[c].v_samp, 1);
            // The luminance component uses table 0, and both chrominance components share table 1.
            EXPECT_EQ(d.comps[c].quant_tbl_no, c == 0 ? 0 : 1);
        }
        EXPECT_EQ(d.quant[0], scaled(luminance_table, effective));
        EXPECT_EQ(d.quant[1], scaled(chrominance_table, effective));
        EXPECT_EQ(d.dc_bits[0], dc_luminance_bits);
        EXPECT_EQ(d.ac_bits[0], ac_luminance_bits);
        EXPECT_EQ(d.dc_bits[1], dc_chrominance_bits);
        EXPECT_EQ(d.ac_bits[1], ac_chrominance_bits);
        // Baseline sequential frame (SOF0), no other frame type.
        const auto markers = markers_before_scan(*jpeg->payload);
        // Exactly one baseline frame header must appear before the scan.
        EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0), 1);
        // Any other marker in this range, except the one excluded, would mean another frame type,
        // such as progressive or arithmetic.
        for (int m : markers)
            if (m >= 0xC1 && m <= 0xCF && m != 0xC4) ADD_FAILURE() << "frame marker " << std::hex << m;
    }
}

TEST(JpegEncoder, RowStrideAndFourthByteAreHonoured) {
    JpegEncoder encoder;
    const auto packed = pattern(37, 21, 0, 0xFF);
    // These are the same pixels with 12 bytes of padding per row and a different fourth byte.
    // Identical decoded output shows that neither the padding nor the fourth byte reaches the
    // file.
    const auto padded = pattern(37, 21, 12, 0xA5);
    const auto a = encoder.encode(view(packed), 75);
    const auto b = encoder.encode(view(padded), 75);
    ASSERT_TRUE(a && b);
    Decoded da, db;
    ASSERT_TRUE(decode(*a->payload, da));
    ASSERT_TRUE(decode(*b->payload, db));
    EXPECT_EQ(da.rgb, db.rgb);
}

TEST(JpegEncoder, ColoursSurviveInOrder) {
    struct Case {
        const char* name;
        std::uint8_t b, g, r;
    };
    JpegEncoder encoder;
    for (const auto& c : {Case{"red", 0, 0, 255}, Case{"green", 0, 255, 0}, Case{"blue", 255, 0, 0},
                          Case{"white", 255, 255, 255}, Case{"black", 0, 0, 0}, Case{"orange", 0, 128, 255},
                          Case{"slate", 144, 128, 112}}) {
        SCOPED_TRACE(c.name);
        const auto img = FakeImage::solid(24, 16, c.b, c.g, c.r, 8);
        const auto jpeg = encoder.encode(view(img), 90);
        ASSERT_TRUE(jpeg);
        Decoded d;
        ASSERT_TRUE(decode(*jpeg->payload, d));
        ASSERT_EQ(d.rgb.size(), 24u * 16 * 3);
        for (std::size_t i = 0; i < d.rgb.size(); i += 3) {
            // The tolerance of 4 allows for lossy coding. The decoded order is R,G,B while the
            // input is B,G,R, so swapped channels fail on every case except white, black and other
            // grey colours.
            ASSERT_NEAR(d.rgb[i], c.r, 4) << "pixel " << i / 3;
            ASSERT_NEAR(d.rgb[i + 1], c.g, 4) << "pixel " << i / 3;
            ASSERT_NEAR(d.rgb[i + 2], c.b, 4) << "pixel " << i / 3;
        }
    }
}

TEST(JpegEncoder, EachPictureGetsItsOwnFileAcrossSizes) {
    JpegEncoder encoder;
    const auto big = pattern(300, 200, 4, 0);
    const auto small = pattern(9, 7, 0, 0);
    const auto first = encoder.encode(view(big), 60);
    ASSERT_TRUE(first);
    // The copy is taken before the encoder is reused. The final check then catches later encodes
    // writing into a buffer the first result still holds.
    const Bytes first_copy = *first->payload;
    // The order small, big, small makes the encoder shrink, grow and shrink again between
    // pictures.
    for (const auto* img : {&small, &big, &small}) {
        const auto jpeg = encoder.encode(view(*img), 60);
        ASSERT_TRUE(jpeg);
        Decoded d;
        ASSERT_TRUE(decode(*jpeg->payload, d));
        EXPECT_EQ(d.width, img->width);
        EXPECT_EQ(d.height, img->height);
    }
    EXPECT_EQ(*first->payload, first_copy) << "an earlier file changed under its holder";
}

TEST(JpegEncoder, RefusesWhatItCannotEncodeWithoutReadingOutside) {
    auto short_rows = pattern(16, 8, 0, 0);
    // Removing one byte leaves the last row one byte short of its four bytes per pixel.
    short_rows.bytes.resize(short_rows.bytes.size() - 1);
    auto narrow_stride = pattern(16, 8, 0, 0);
    // A stride of 63 is one byte less than the 64 bytes that 16 pixels need.
    narrow_stride.bytes_per_row = 63;
    struct Case {
        const char* name;
        platform::ImageView image;
    };
    // The buffer is large enough for the single row of the too-wide case and for all 65536 rows of
    // the too-tall case. Refusing those two cases must therefore come from the dimensions, not
    // from the byte count.
    const std::vector<std::uint8_t> one_row(65536 * 4, 0);
    const Case cases[] = {
        {"zero width", {0, 8, 0, {}}},
        {"zero height", {16, 0, 64, {}}},
        {"too wide", {65536, 1, 65536 * 4, one_row}},
        {"too tall", {1, 65536, 4, one_row}},
        {"bytes short of the last row", view(short_rows)},
        {"stride narrower than a row", view(narrow_stride)},
    };
    JpegEncoder encoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto jpeg = encoder.encode(c.image, 60);
        EXPECT_FALSE(jpeg);
        // error() is read only when there is no value.
        if (!jpeg) {
            EXPECT_FALSE(jpeg.error().empty());
        }
    }
    // A fresh encode after all the refusals must still succeed with the same encoder.
    EXPECT_TRUE(encoder.encode(view(pattern(16, 8, 0, 0)), 60)) << "a refusal leaves the encoder usable";
}

}  // namespace
}  // namespace vantrel::capture
