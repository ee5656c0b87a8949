// Keeps the computer silent while its playback is captured: a private null
// sink becomes the default output and every playback stream is moved onto it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "pulse_connection.hpp"

namespace vantrel::platform::pulse {

class HostMute {
public:
    // Routes the playback away from output (the current default). On failure
    // nothing is left behind. The connection's lock must be held.
    static std::expected<std::unique_ptr<HostMute>, std::string> engage(PulseConnection& connection,
                                                                        const SinkInfo& output);

    // Undoes what captures of processes that ended without releasing them
    // (a crash, a kill) left: their sink as the default output and the
    // playback on it. Sinks of live processes, or of processes this one cannot
    // see, are left alone. The connection's lock must be held.
    static void recover_abandoned(PulseConnection& connection);

    // Restores the default output, moves the streams back and removes the
    // sink. The connection's lock must be held.
    ~HostMute();
    HostMute(const HostMute&) = delete;
    HostMute& operator=(const HostMute&) = delete;

    // The null sink that now receives the playback.
    const SinkInfo& sink() const { return sink_; }

private:
    HostMute(PulseConnection& connection, std::uint32_t module, std::string previous_default)
        : connection_(connection), module_(module), previous_default_(std::move(previous_default)) {}

    PulseConnection& connection_;
    std::uint32_t module_;
    std::string previous_default_;
    SinkInfo sink_;
    std::vector<SinkInput> moved_;  // each stream with the sink it played on
};

}  // namespace vantrel::platform::pulse
