#include "capture/encoder.hpp"

#include "capture/jpeg_encoder.hpp"

namespace vantrel::capture {

Encoders::Encoders() { encoders_.push_back(std::make_unique<JpegEncoder>()); }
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

Codec choose_codec(const platform::ImageView&, CodecSet) { return Codec::jpeg; }

}  // namespace vantrel::capture
