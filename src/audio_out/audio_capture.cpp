/*
 * Turns each IO cycle's float buffers from system audio capture into one byte chunk for the audio
 * channel. start builds a handler that runs make_chunk on the audio thread and sends each chunk it
 * returns as a shared buffer. It then starts the platform stream, muting the host only for the
 * tablet route. The returned AudioCapture owns the stream and keeps its sample rate and channel
 * count.
 */
#include "audio_out/audio_capture.hpp"

#include <algorithm>
#include <cstring>

namespace vantrel::audio_out {

namespace {

constexpr std::size_t sample_bytes = 4;  // 32-bit float

bool has_data(const platform::AudioBufferView& buffer) { return buffer.data != nullptr; }

// Planar stereo: left from buffer 0, right from buffer 1, frame by frame. A
// shorter right buffer bounds the chunk so that every frame is whole.
Bytes interleave_stereo(const platform::AudioBufferView& left, const platform::AudioBufferView& right) {
    // Example: a left buffer of 800 bytes and a right of 792 give 198 frames, so the chunk is 1584
    // bytes, left then right in each frame.
    const std::size_t samples = std::min(left.size, right.size) / sample_bytes;
    Bytes chunk(samples * 2 * sample_bytes);
    std::uint8_t* out = chunk.data();
    for (std::size_t i = 0; i < samples; ++i) {
        std::memcpy(out, left.data + i * sample_bytes, sample_bytes);
        std::memcpy(out + sample_bytes, right.data + i * sample_bytes, sample_bytes);
        out += 2 * sample_bytes;
    }
    return chunk;
}

}  // namespace

std::optional<Bytes> make_chunk(const platform::AudioFormat& format,
                                std::span<const platform::AudioBufferView> buffers) {
    if (buffers.empty()) return std::nullopt;
    const auto& first = buffers[0];
    // A reported count of 0 counts as 1, so it never takes the stereo path.
    const std::uint32_t channels = std::max<std::uint32_t>(format.channels, 1);
    // A planar format with a single buffer falls through to the plain copy below.
    if (format.non_interleaved && buffers.size() > 1 && channels == 2) {
        const auto& second = buffers[1];
        // A zero-sized right buffer still passes and yields an empty chunk.
        if (!has_data(first) || !has_data(second) || first.size == 0) return std::nullopt;
        return interleave_stereo(first, second);
    }
    // Interleaved formats come in one buffer; planar formats other than stereo
    // contribute only their first channel.
    if (!has_data(first) || first.size == 0) return std::nullopt;
    return Bytes(first.data, first.data + first.size);
}

std::expected<std::optional<AudioCapture>, std::string> start(AudioRoute route,
                                                              platform::SystemAudio& audio, AudioSender tx) {
    // Off succeeds with no capture, which the caller tells apart from an error.
    if (route == AudioRoute::off) return std::optional<AudioCapture>{};
    const bool mute_host = route == AudioRoute::tablet;
    auto on_cycle = [tx = std::move(tx)](const platform::AudioFormat& format,
                                         std::span<const platform::AudioBufferView> buffers) {
        // A cycle without usable data sends nothing.
        if (auto chunk = make_chunk(format, buffers)) tx.send(std::make_shared<const Bytes>(std::move(*chunk)));
    };
    auto stream = audio.start(mute_host, std::move(on_cycle));
    if (!stream) return std::unexpected(std::move(stream.error()));
    const platform::AudioFormat format = (*stream)->format();
    // The same floor as make_chunk, so channels() is at least 1.
    const std::uint32_t channels = std::max<std::uint32_t>(format.channels, 1);
    return std::optional<AudioCapture>(std::in_place, std::move(*stream), format.sample_rate, channels);
}

}  // namespace vantrel::audio_out
