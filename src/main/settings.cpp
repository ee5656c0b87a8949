/*
 * Maps the panel's setting texts to enums by exact comparison, falling back to wifi, medium or
 * retina. These are combined with the audio route and the port into a SessionConfig, and screens
 * keeps its default.
 */
#include "main/settings.hpp"

namespace vantrel {

ConnectionMode connection_mode(std::string_view text) {
    return text == "cable" ? ConnectionMode::cable : ConnectionMode::wifi;
}

Quality quality(std::string_view text) {
    if (text == "low") return Quality::low;
    if (text == "high") return Quality::high;
    return Quality::medium;
}

Resolution resolution(std::string_view text) {
    if (text == "standard") return Resolution::standard;
    if (text == "scaled") return Resolution::scaled;
    return Resolution::retina;
}

QualitySetting quality_setting(Quality q) {
    switch (q) {
    case Quality::low: return {20, 40};
    case Quality::high: return {60, 60};
    case Quality::medium: break;
    }
    // Medium and any value not listed give 30 fps at JPEG quality 52, the same as QualitySetting's
    // defaults.
    return {30, 52};
}

SessionConfig session_config(std::string_view mode, std::string_view quality_text, std::string_view audio,
                             std::string_view resolution_text, std::uint16_t port) {
    return SessionConfig{connection_mode(mode), quality(quality_text), audio_out::audio_route(audio),
                         resolution(resolution_text), port};
}

}  // namespace vantrel
