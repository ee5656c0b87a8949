#include "capture/encoder.hpp"

#include "capture/jpeg_encoder.hpp"
#include "capture/png_encoder.hpp"

namespace vantrel::capture {

Encoders::Encoders() {
    encoders_.push_back(std::make_unique<JpegEncoder>());
    auto png = std::make_unique<PngEncoder>();
    png_ = png.get();
    encoders_.push_back(std::move(png));
}
Encoders::~Encoders() = default;

Encoder& Encoders::encoder_for(Codec codec) {
    for (auto& e : encoders_)
        if (e->codec() == codec) return *e;
    return *encoders_.front();  // JPEG, which every viewer decodes
}

std::expected<Encoded, std::string> Encoders::encode(const platform::ImageView& image, CodecSet allowed,
                                                     int quality) {
    // A palette's worth of colours is text or interface: exact and smaller as
    // PNG. More is a photo or a gradient, which JPEG keeps smaller; the PNG
    // encoder tells by its own palette pass, which stops at the 257th colour.
    if (allowed & codec_bit(Codec::png))
        if (auto few = png_->encode_if_few_colours(image)) return std::move(*few);
    return encoder_for(Codec::jpeg).encode(image, quality);
}

std::expected<Encoded, std::string> Encoders::encode_as(Codec codec, const platform::ImageView& image, int quality) {
    return encoder_for(codec).encode(image, quality);
}

}  // namespace vantrel::capture
