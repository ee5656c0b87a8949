// The audio channel: shared immutable chunks of 32-bit float PCM, 32 deep.
#pragma once

#include <cstddef>

#include "capture/frame.hpp"  // SharedBytes
#include "common/broadcast.hpp"

namespace vantrel {

using AudioChunk = SharedBytes;
using AudioSender = Sender<AudioChunk>;
using AudioReceiver = Receiver<AudioChunk>;

inline constexpr std::size_t audio_channel_capacity = 32;

}  // namespace vantrel
