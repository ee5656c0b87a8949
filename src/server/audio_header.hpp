// The audio socket's first message: {"channels":N,"sampleRate":R}.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel::server {

// The rate always carries a fraction or an exponent (48000.0, 44100.5, 1e21);
// a rate that is not finite is written as null.
std::string audio_header(std::uint32_t channels, double sample_rate);

}  // namespace vantrel::server
