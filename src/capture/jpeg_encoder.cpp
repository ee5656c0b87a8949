/*
 * Encodes a BGRX view as JPEG through libjpeg-turbo's TurboJPEG API. It first checks the size and
 * stride, then creates the compressor handle on first use. The handle and the output buffer are
 * kept across calls, so one encoder serves many pictures on a single thread. The buffer only
 * grows, to the worst case that tjBufSize gives for 4:4:4, and each result is copied out of it.
 */
#include "capture/jpeg_encoder.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>

namespace vantrel::capture {

void JpegEncoder::TjDeleter::operator()(void* handle) const { tjDestroy(handle); }
void JpegEncoder::BufferDeleter::operator()(unsigned char* buffer) const { tjFree(buffer); }

JpegEncoder::JpegEncoder() = default;
JpegEncoder::~JpegEncoder() = default;

std::expected<Encoded, std::string> JpegEncoder::encode(const platform::ImageView& image, int quality) {
    const auto size_text = [&] { return std::to_string(image.width) + "x" + std::to_string(image.height); };
    if (image.width == 0 || image.height == 0 || image.width > max_jpeg_dimension ||
        image.height > max_jpeg_dimension)
        return std::unexpected("a " + size_text() + " picture cannot be stored as JPEG");
    // The loop checks these already; the encoder must never read outside the view either way.
    const std::size_t row_bytes = std::size_t(image.width) * 4;
    // The last row needs no padding after it: a crop of a larger picture ends there.
    if (image.bytes_per_row < row_bytes || image.bytes_per_row > std::size_t(INT_MAX) ||
        (image.bytes.size() - std::min(image.bytes.size(), row_bytes)) / image.bytes_per_row < image.height - 1 ||
        image.bytes.size() < row_bytes)
        return std::unexpected("the " + size_text() + " picture's pixel data is inconsistent");

    if (!handle_) {
        handle_.reset(tjInitCompress());
        if (!handle_) return std::unexpected(std::string("JPEG encoder unavailable: ") + tjGetErrorStr2(nullptr));
    }
    // tjBufSize returns -1 for sizes it cannot handle, and tjAlloc takes an int, so anything above
    // INT_MAX is refused here as well.
    const unsigned long needed = tjBufSize(int(image.width), int(image.height), TJSAMP_444);
    if (needed == static_cast<unsigned long>(-1) || needed > INT_MAX)
        return std::unexpected("no JPEG buffer fits a " + size_text() + " picture");
    if (capacity_ < needed) {
        // The old buffer is freed and capacity_ set to zero before allocating, so a failed tjAlloc
        // leaves no buffer and a capacity of zero instead of a stale one.
        buffer_.reset();
        capacity_ = 0;
        buffer_.reset(tjAlloc(int(needed)));
        if (!buffer_) return std::unexpected("out of memory for a " + size_text() + " JPEG");
        capacity_ = needed;
    }

    unsigned char* out = buffer_.get();
    // On return this holds the length of the JPEG that was written, not the capacity.
    unsigned long out_size = capacity_;
    // The buffer holds the worst case for 4:4:4, so the encoder never has to grow it.
    const int rc = tjCompress2(handle_.get(), image.bytes.data(), int(image.width), int(image.bytes_per_row),
                               int(image.height), TJPF_BGRX, &out, &out_size, TJSAMP_444,
                               std::clamp(quality, 1, 100), TJFLAG_NOREALLOC);
    if (rc != 0) return std::unexpected(std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle_.get()));
    // The bytes are copied out so that the next call can reuse buffer_.
    return Encoded{Codec::jpeg, std::make_shared<const Bytes>(out, out + out_size)};
}

}  // namespace vantrel::capture
