// System audio capture: the computer's output mix as 32-bit float PCM,
// delivered buffer by buffer on the audio library's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vantrel::platform {

struct AudioFormat {
    double sample_rate = 0;      // Hz
    std::uint32_t channels = 0;  // channels per frame as the source reports them
    bool non_interleaved = false;  // one buffer per channel instead of one interleaved buffer
};

// One buffer of an IO cycle; data may be null and size 0.
struct AudioBufferView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;  // bytes
};

// Called once per IO cycle on the audio thread; must not block.
using AudioCycleHandler = std::function<void(const AudioFormat& format, std::span<const AudioBufferView> buffers)>;

class AudioCaptureStream {
public:
    // Stops the capture; no handler call runs after the destructor returns.
    // With a muted host, the computer's own output is restored.
    virtual ~AudioCaptureStream() = default;
    // The format of the delivered samples (always 32-bit float, little-endian).
    virtual AudioFormat format() const = 0;
};

class SystemAudio {
public:
    virtual ~SystemAudio() = default;
    // Starts capturing the output mix; with mute_host the computer stops playing
    // it while the capture runs. Returns the running capture or an error text.
    virtual std::expected<std::unique_ptr<AudioCaptureStream>, std::string> start(bool mute_host,
                                                                                  AudioCycleHandler on_cycle) = 0;
};

}  // namespace vantrel::platform
