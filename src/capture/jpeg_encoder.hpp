// Baseline JFIF encoder for captured BGRX pictures (4:4:4, libjpeg quality
// scaling), reading the rows in place with their stride. Keeps its encoder
// handle and output buffer across pictures; one encoder per thread.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "capture/encoder.hpp"
#include "platform/screen.hpp"

namespace vantrel::capture {

// Largest width or height a JPEG file can state.
inline constexpr std::uint32_t max_jpeg_dimension = 65535;

class JpegEncoder final : public Encoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The complete JPEG file of the picture at quality (clamped to 1..100), or
    // why it could not be encoded. The picture must hold (height - 1) *
    // bytes_per_row + width * 4 bytes with bytes_per_row >= width * 4.
    std::expected<Encoded, std::string> encode(const platform::ImageView& image, int quality) override;
    Codec codec() const override { return Codec::jpeg; }

private:
    struct TjDeleter {
        void operator()(void* handle) const;
    };
    struct BufferDeleter {
        void operator()(unsigned char* buffer) const;
    };
    std::unique_ptr<void, TjDeleter> handle_;
    std::unique_ptr<unsigned char, BufferDeleter> buffer_;
    std::size_t capacity_ = 0;
};

}  // namespace vantrel::capture
