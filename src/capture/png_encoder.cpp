/*
 * Encodes a BGRX picture as a complete PNG file in memory. encode_png first tries palette form: a
 * first pass collects the palette through a ColourTable, and a second pass packs indexes at the
 * depth the palette's size allows. When a 257th colour appears it either gives up
 * (encode_if_few_colours) or writes 8-bit RGB rows instead. The rows, each after a zero filter
 * byte, are built in rows_, which the encoder keeps between pictures, and deflated in one call.
 * The file is then assembled as signature, IHDR, PLTE when indexed, IDAT and IEND, each chunk
 * through put_chunk.
 */
#include "capture/png_encoder.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace vantrel::capture {
namespace {

// Among zlib's fast levels (1 to 3, which differ only in how hard they
// look for matches) the highest: on text a quarter smaller than level 1 for
// the same time; the default level takes over twice as long.
constexpr int deflate_level = 3;

// Packs a pixel's first three bytes (blue, green, red) as 0xRRGGBB and drops the fourth, so the
// result never exceeds 0xFFFFFF.
std::uint32_t rgb_at(const std::uint8_t* p) { return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]; }

// Colours to palette indexes: open addressing over a table twice the
// palette's size, so that a lookup almost always hits at once.
class ColourTable {
public:
    // At most 256 colours ever enter these 1024 slots, so a probe always reaches an empty slot and
    // the loop in index_of ends.
    static constexpr std::size_t slots = 1024;
    // No colour from rgb_at can equal this marker, since it has bits above 0xFFFFFF. Callers also
    // use it as a previous colour that forces the first pixel of each row to be looked up.
    static constexpr std::uint32_t empty = 0xFFFFFFFFu;

    ColourTable() { keys_.fill(empty); }

    // The colour's index, adding it when new; nothing once full.
    std::optional<std::uint8_t> index_of(std::uint32_t colour, std::vector<std::uint32_t>& palette,
                                         std::size_t max_colours) {
        // The multiply wraps at 32 bits and the shift keeps the top 10 bits, giving a slot from 0
        // to 1023. A collision steps to the next slot, and the mask wraps that step back to slot 0
        // at the end.
        std::size_t at = (colour * 0x9E3779B1u) >> 22;
        for (;;) {
            if (keys_[at] == colour) return values_[at];
            if (keys_[at] == empty) {
                // A new colour when the palette already holds max_colours: nothing is added, and
                // the caller treats the picture as having too many colours.
                if (palette.size() >= max_colours) return std::nullopt;
                keys_[at] = colour;
                // Indexes are handed out in order of first appearance, so a colour's position in
                // palette equals its stored index.
                values_[at] = std::uint8_t(palette.size());
                palette.push_back(colour);
                return values_[at];
            }
            at = (at + 1) & (slots - 1);
        }
    }

private:
    std::array<std::uint32_t, slots> keys_;
    std::array<std::uint8_t, slots> values_{};
};

// True when each row's first width * 4 bytes lie within bytes; the last row needs only row_bytes,
// not a whole bytes_per_row. The division keeps the test from overflowing. For example, width 2 (8
// bytes), 12 bytes a row and height 3 need 32 bytes: (32 - 8) / 12 = 2 passes, while 31 bytes
// gives 1 and fails.
bool view_is_consistent(const platform::ImageView& image) {
    const std::size_t row_bytes = std::size_t(image.width) * 4;
    if (image.width == 0 || image.height == 0 || image.bytes_per_row < row_bytes) return false;
    if (image.bytes.size() < row_bytes) return false;
    return (image.bytes.size() - row_bytes) / image.bytes_per_row >= image.height - 1;
}

// Big-endian, as PNG stores its numbers.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// One chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    put_u32(out, std::uint32_t(size));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    const auto crc = crc32(0, out.data() + type_at, uInt(4 + size));
    put_u32(out, std::uint32_t(crc));
}

// Bits a palette index needs: 1, 2, 4 or 8.
int index_depth(std::size_t colours) {
    // For example, 5 colours are more than 4 and so take 4 bits, two pixels to a byte.
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> picture_palette(const platform::ImageView& image,
                                                          std::size_t max_colours) {
    if (!view_is_consistent(image)) return std::nullopt;
    // Indexes are single bytes, so no more than 256 colours are collected, whatever the caller
    // asks for.
    max_colours = std::min<std::size_t>(max_colours, 256);
    std::vector<std::uint32_t> palette;
    ColourTable table;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.bytes.data() + std::size_t(y) * image.bytes_per_row;
        std::uint32_t last = ColourTable::empty;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint32_t c = rgb_at(row + std::size_t(x) * 4);
            if (c == last) continue;  // runs are the rule in text and interface
            last = c;
            // Returns as soon as one colour past max_colours appears, without reading the rest of
            // the picture.
            if (!table.index_of(c, palette, max_colours)) return std::nullopt;
        }
    }
    return palette;
}

std::expected<Encoded, std::string> PngEncoder::encode(const platform::ImageView& image, int) {
    // encode_png returns nothing only when the colours don't fit and any_colours is false, so with
    // true the optional always holds a value.
    return *encode_png(image, true);
}

std::optional<std::expected<Encoded, std::string>> PngEncoder::encode_if_few_colours(const platform::ImageView& image) {
    return encode_png(image, false);
}

std::optional<std::expected<Encoded, std::string>> PngEncoder::encode_png(const platform::ImageView& image,
                                                                          bool any_colours) {
    const auto size_text = [&] { return std::to_string(image.width) + "x" + std::to_string(image.height); };
    // Zero or oversized dimensions give an error naming the size instead of a file.
    if (image.width == 0 || image.height == 0 || image.width > INT_MAX / 4 || image.height > INT_MAX)
        return std::unexpected("a " + size_text() + " picture cannot be stored as PNG");
    if (!view_is_consistent(image)) return std::unexpected("the " + size_text() + " picture's pixel data is inconsistent");

    // Palette indexes when the colours fit, else RGB; each row after its filter byte (none).
    std::vector<std::uint32_t> palette;
    ColourTable table;
    bool indexed = true;
    const auto width = std::size_t(image.width);
    int depth = 8;
    // If the first pass runs out of palette room, indexed becomes false and the second pass never
    // starts.
    for (int pass = 0; pass < 2 && indexed; ++pass) {
        // First pass: the palette (its size sets the depth); second: the packed rows.
        if (pass == 1) {
            // By this point the table holds every colour, so the second pass only finds indexes.
            // Rows are zeroed because indexes are OR-ed in. For example, width 10 at depth 4 is 40
            // bits, which is 5 bytes plus the filter byte: 6 bytes a row.
            depth = index_depth(palette.size());
            rows_.assign((1 + (width * depth + 7) / 8) * image.height, 0);
        }
        for (std::uint32_t y = 0; y < image.height && indexed; ++y) {
            const std::uint8_t* in = image.bytes.data() + std::size_t(y) * image.bytes_per_row;
            std::uint8_t* out = pass == 1 ? rows_.data() + y * (1 + (width * depth + 7) / 8) + 1 : nullptr;
            std::uint32_t last_colour = ColourTable::empty;
            std::uint8_t last_index = 0;
            for (std::size_t x = 0; x < width; ++x) {
                // Runs of one colour are the rule in text and interface: looked up once.
                const std::uint32_t colour = rgb_at(in + x * 4);
                const auto index = colour == last_colour ? std::optional<std::uint8_t>(last_index)
                                                         : table.index_of(colour, palette, 256);
                if (!index) {
                    indexed = false;
                    // This leaves only the pixel loop; the row loop also tests indexed and stops.
                    break;
                }
                last_colour = colour;
                last_index = *index;
                if (out) {
                    const std::size_t bit = x * depth;
                    // A byte's first pixel takes its highest bits: at depth 4, x = 0 shifts by 4
                    // and x = 1 by 0; at depth 1, x = 0 shifts by 7.
                    out[bit / 8] |= std::uint8_t(*index << (8 - depth - bit % 8));
                }
            }
        }
    }
    // Too many colours when the caller wanted only a palette image gives nothing, not an error.
    if (!indexed && !any_colours) return std::nullopt;
    if (!indexed) {
        depth = 8;
        // Resize is enough here: every row's filter byte and pixel bytes are written below, so
        // nothing left from an earlier picture survives.
        rows_.resize((1 + width * 3) * image.height);
        for (std::uint32_t y = 0; y < image.height; ++y) {
            const std::uint8_t* in = image.bytes.data() + std::size_t(y) * image.bytes_per_row;
            std::uint8_t* out = rows_.data() + y * (1 + width * 3);
            *out++ = 0;
            for (std::size_t x = 0; x < width; ++x, out += 3) {
                // Pixels arrive as blue, green, red, unused; PNG wants red, green, blue.
                out[0] = in[x * 4 + 2];
                out[1] = in[x * 4 + 1];
                out[2] = in[x * 4];
            }
        }
    }

    z_stream stream{};
    if (deflateInit2(&stream, deflate_level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected("deflate unavailable for a " + size_text() + " picture");
    // deflateBound gives one Z_FINISH call room for all the output, so any result other than
    // Z_STREAM_END is treated as an error.
    std::vector<std::uint8_t> packed(deflateBound(&stream, uLong(rows_.size())));
    stream.next_in = rows_.data();
    stream.avail_in = uInt(rows_.size());
    stream.next_out = packed.data();
    stream.avail_out = uInt(packed.size());
    const int rc = deflate(&stream, Z_FINISH);
    const std::size_t packed_size = stream.total_out;
    // The stream is ended before the result is checked, so its memory is released on failure too.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) return std::unexpected("deflate failed for a " + size_text() + " picture");

    auto file = std::make_shared<Bytes>();
    // Room for the compressed rows, the palette entries, and the signature plus chunk headers.
    file->reserve(packed_size + palette.size() * 3 + 64);
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file->insert(file->end(), std::begin(signature), std::end(signature));
    std::vector<std::uint8_t> header;
    put_u32(header, image.width);
    put_u32(header, image.height);
    // The bits per palette index for an indexed picture, or 8 bits per channel for RGB.
    header.push_back(std::uint8_t(depth));
    header.push_back(indexed ? 3 : 2);  // palette or RGB
    header.insert(header.end(), {0, 0, 0});  // deflate, adaptive filtering, no interlace
    put_chunk(*file, "IHDR", header.data(), header.size());
    if (indexed) {
        std::vector<std::uint8_t> plte;
        plte.reserve(palette.size() * 3);
        // Palette entries in index order, with red, green and blue unpacked from 0xRRGGBB.
        for (std::uint32_t c : palette) plte.insert(plte.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
        put_chunk(*file, "PLTE", plte.data(), plte.size());
    }
    put_chunk(*file, "IDAT", packed.data(), packed_size);
    put_chunk(*file, "IEND", nullptr, 0);
    return Encoded{Codec::png, std::move(file)};
}

}  // namespace vantrel::capture
