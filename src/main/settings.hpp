// The four connect settings, read once where the command arrives, and the
// session configuration they make with the server's port. Matching is exact:
// whole text, case-sensitive; anything else takes the default row.
#pragma once

#include <cstdint>
#include <string_view>

#include "audio_out/audio_capture.hpp"
#include "server/display_stream.hpp"

namespace vantrel {

enum class ConnectionMode { wifi, cable };
enum class Quality { low, medium, high };
// Retina: the tablet's device pixels, drawn at the desktop's usual size
// (sharp, small). Scaled: the same pixels, drawn twice as large where the
// desktop can. Standard: the tablet's CSS pixels (large, soft).
enum class Resolution { retina, standard, scaled };
using audio_out::AudioRoute;

// Exactly "cable"; anything else is wifi.
ConnectionMode connection_mode(std::string_view text);
// "low", "high"; anything else is medium.
Quality quality(std::string_view text);
// Exactly "standard" or "scaled"; anything else is retina.
Resolution resolution(std::string_view text);

struct QualitySetting {
    std::uint32_t fps = 30;
    std::uint8_t jpeg_quality = 52;
    bool operator==(const QualitySetting&) const = default;
};

// low 20/40, medium 30/52, high 60/60.
QualitySetting quality_setting(Quality quality);

// The server's fixed port.
inline constexpr std::uint16_t default_port = 47788;

// One session's configuration: the settings and the port the URL, the
// advertisement and the server all use.
struct SessionConfig {
    ConnectionMode mode = ConnectionMode::wifi;
    Quality quality = Quality::medium;
    AudioRoute audio = AudioRoute::both;
    Resolution resolution = Resolution::retina;
    std::uint16_t port = default_port;
    ScreensMode screens = ScreensMode::share;
    bool operator==(const SessionConfig&) const = default;
};

// The configuration of the four setting texts as the panel sends them.
SessionConfig session_config(std::string_view mode, std::string_view quality, std::string_view audio,
                             std::string_view resolution, std::uint16_t port = default_port);

}  // namespace vantrel
