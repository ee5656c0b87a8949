// System audio for a session: the audio setting, the running capture and the
// chunk rules that turn one IO cycle's buffers into one chunk.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio_out/audio_channel.hpp"
#include "platform/system_audio.hpp"

namespace vantrel::audio_out {

// A running capture that feeds the audio channel; destroying it stops the capture.
class AudioCapture {
public:
    explicit AudioCapture(std::unique_ptr<platform::AudioCaptureStream> stream, double sample_rate,
                          std::uint32_t channels)
        : stream_(std::move(stream)), sample_rate_(sample_rate), channels_(channels) {}
    double sample_rate() const { return sample_rate_; }
    std::uint32_t channels() const { return channels_; }  // at least 1

private:
    std::unique_ptr<platform::AudioCaptureStream> stream_;
    double sample_rate_ = 0;
    std::uint32_t channels_ = 0;
};

// The chunk for one IO cycle, or nothing when the cycle sends nothing.
std::optional<Bytes> make_chunk(const platform::AudioFormat& format,
                                std::span<const platform::AudioBufferView> buffers);

// Where the computer's sound goes during a session.
enum class AudioRoute {
    off,     // not captured
    tablet,  // to the tablet only: the computer is muted while the capture runs
    both,    // to the tablet and the computer's own output
};

// The setting's text, matched exactly: "off", "tablet", anything else is both.
constexpr AudioRoute audio_route(std::string_view setting) {
    if (setting == "off") return AudioRoute::off;
    if (setting == "tablet") return AudioRoute::tablet;
    return AudioRoute::both;
}

// Starts capture for the route: nothing for off, the host muted for tablet.
// An error text is what follows "audio capture unavailable: ".
std::expected<std::optional<AudioCapture>, std::string> start(AudioRoute route, platform::SystemAudio& audio,
                                                              AudioSender tx);

}  // namespace vantrel::audio_out
