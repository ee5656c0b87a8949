#include "capture/encoder.hpp"

#include "capture/jpeg_encoder.hpp"
#include "capture/png_encoder.hpp"

namespace vantrel::capture {

Encoders::Encoders() {
    encoders_.push_back(std::make_unique<JpegEncoder>());
    encoders_.push_back(std::make_unique<PngEncoder>());
}
Encoders::~Encoders() = default;

Encoder& Encoders::encoder_for(Codec codec) {
    for (auto& e : encoders_)
        if (e->codec() == codec) return *e;
    return *encoders_.front();  // JPEG, which every viewer decodes
}

std::expected<Encoded, std::string> Encoders::encode(const platform::ImageView& image, CodecSet allowed,
                                                     int quality) {
    return encoder_for(choose_codec(image, allowed)).encode(image, quality);
}

std::expected<Encoded, std::string> Encoders::encode_as(Codec codec, const platform::ImageView& image, int quality) {
    return encoder_for(codec).encode(image, quality);
}

Codec choose_codec(const platform::ImageView& image, CodecSet allowed) {
    // A palette's worth of colours is text or interface: exact and smaller as
    // PNG. More is a photo or a gradient, which JPEG keeps smaller.
    if ((allowed & codec_bit(Codec::png)) && picture_palette(image, 256)) return Codec::png;
    return Codec::jpeg;
}

}  // namespace vantrel::capture
