// One encoder per picture format behind one interface, and the choice of a
// format for each rectangle among those its viewers take.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "capture/frame.hpp"
#include "platform/screen.hpp"

namespace vantrel::capture {

struct Encoded {
    Codec codec = Codec::jpeg;
    SharedBytes payload;  // the complete file, as the viewer decodes it
};

class Encoder {
public:
    virtual ~Encoder() = default;
    // The format of everything encode() returns.
    virtual Codec codec() const = 0;
    // The complete file of the picture, or why it could not be encoded. A lossy
    // format honours quality (clamped to 1..100); a lossless one ignores it.
    // The picture must hold (height - 1) * bytes_per_row + width * 4 bytes.
    virtual std::expected<Encoded, std::string> encode(const platform::ImageView& image, int quality) = 0;
};

// Formats as a set of bits, one per Codec.
using CodecSet = std::uint32_t;
constexpr CodecSet codec_bit(Codec c) { return CodecSet(1) << unsigned(c); }
inline constexpr CodecSet jpeg_only = codec_bit(Codec::jpeg);

class PngEncoder;

// Every format this build encodes, each with its own encoder; one per thread.
class Encoders {
public:
    Encoders();
    ~Encoders();
    Encoders(const Encoders&) = delete;
    Encoders& operator=(const Encoders&) = delete;

    // Encodes the picture in the format that suits it best among allowed
    // (JPEG when allowed names nothing this build encodes): lossless for
    // few colours (text, interface), which it keeps exact and small; JPEG
    // otherwise.
    std::expected<Encoded, std::string> encode(const platform::ImageView& image, CodecSet allowed, int quality);
    // Encodes the picture in that format, whatever it shows.
    std::expected<Encoded, std::string> encode_as(Codec codec, const platform::ImageView& image, int quality);

private:
    Encoder& encoder_for(Codec codec);
    std::vector<std::unique_ptr<Encoder>> encoders_;
    PngEncoder* png_ = nullptr;  // one of encoders_
};

}  // namespace vantrel::capture
