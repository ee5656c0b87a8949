// Lossless PNG for captured BGRX pictures: pictures of few colours (text,
// interface) as palette images packed to the fewest bits a pixel, any other
// as 8-bit RGB; a fast deflate level, since a picture goes out once. Keeps its
// buffers across pictures; one encoder per thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/encoder.hpp"

namespace vantrel::capture {

// The distinct colours of a picture (blue, green, red as 0xRRGGBB) in order
// of first appearance, or nothing when there are more than max_colours.
std::optional<std::vector<std::uint32_t>> picture_palette(const platform::ImageView& image,
                                                          std::size_t max_colours = 256);

class PngEncoder final : public Encoder {
public:
    Codec codec() const override { return Codec::png; }
    // Quality is ignored: the file decodes to exactly the picture's pixels.
    std::expected<Encoded, std::string> encode(const platform::ImageView& image, int quality) override;
    // The same as a palette image when the picture has at most 256 colours;
    // nothing (having looked no further than the 257th) when it has more.
    std::optional<std::expected<Encoded, std::string>> encode_if_few_colours(const platform::ImageView& image);

private:
    std::optional<std::expected<Encoded, std::string>> encode_png(const platform::ImageView& image, bool any_colours);
    std::vector<std::uint8_t> rows_;  // filtered rows, before deflate
};

}  // namespace vantrel::capture
