// System audio on a PulseAudio server (PulseAudio itself or PipeWire's pulse
// server): records the default output's monitor; muting the host sends the
// playback to a private null sink and records that sink's monitor instead.
#pragma once

#include <string>

#include "platform/system_audio.hpp"

namespace vantrel::platform {

class PulseSystemAudio final : public SystemAudio {
public:
    // server: a PulseAudio server address ("unix:/path", "tcp:host:port");
    // empty for the library's default, which honours $PULSE_SERVER.
    explicit PulseSystemAudio(std::string server = {}) : server_(std::move(server)) {}

    // Chunks of about 10 ms, 32-bit float little-endian, interleaved, at the
    // output's own rate and channel count, delivered on the library's thread.
    std::expected<std::unique_ptr<AudioCaptureStream>, std::string> start(bool mute_host,
                                                                          AudioCycleHandler on_cycle) override;

private:
    std::string server_;
};

}  // namespace vantrel::platform
