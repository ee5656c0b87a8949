// System audio on macOS: a Core Audio process tap of every process's output,
// mixed to stereo, on a private aggregate device whose IO callback copies each
// cycle into a preallocated ring; a publisher thread hands the cycles on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/macos/core_audio_ops.hpp"
#include "platform/macos/cycle_ring.hpp"
#include "platform/macos/objc_ops.hpp"
#include "platform/stop.hpp"
#include "platform/system_audio.hpp"

namespace vantrel::platform::macos {

// Sizes of the ring between the IO callback and the publisher: 32 cycles of
// up to 64 KiB each (8192 frames of stereo float), about a third of a second
// of slack at the usual 512-frame cycles before cycles are dropped.
inline constexpr std::size_t audio_ring_slots = 32;
inline constexpr std::size_t audio_ring_slot_bytes = 64 * 1024;
// How often the publisher looks into the ring: the IO callback wakes nobody.
inline constexpr std::chrono::milliseconds audio_publish_interval{5};

// The IO callback's context; its address stays fixed while the device runs.
struct IoCtx {
    IoCtx(AudioFormat format, AudioCycleHandler on_cycle);
    IoCtx(const IoCtx&) = delete;
    IoCtx& operator=(const IoCtx&) = delete;

    const AudioFormat format;  // channels at least 1
    CycleRing ring{audio_ring_slots, audio_ring_slot_bytes};

private:
    void publish(StopToken stop);

    AudioCycleHandler on_cycle_;
    StoppableThread publisher_;  // last: stops and joins before the ring goes
};

// The aggregate device's IO callback: copies the cycle's input buffers into
// the context's ring and returns 0; allocates nothing and takes no lock.
OsStatus tap_io_proc(AudioObjectId device, const AudioTimeStampOpaque* now, const AudioBufferListLayout* input,
                     const AudioTimeStampOpaque* input_time, AudioBufferListLayout* output,
                     const AudioTimeStampOpaque* output_time, void* client);

// A Foundation string's UTF-8 text, ill-formed bytes as U+FFFD; empty when
// the object gives none.
std::string nsstring_to_string(const ObjcOps& objc, ObjcId string);

class MacSystemAudio : public SystemAudio {
public:
    MacSystemAudio(std::shared_ptr<const ObjcOps> objc, std::shared_ptr<const CoreAudioOps> audio)
        : objc_(std::move(objc)), audio_(std::move(audio)) {}
    std::expected<std::unique_ptr<AudioCaptureStream>, std::string> start(bool mute_host,
                                                                          AudioCycleHandler on_cycle) override;

private:
    std::shared_ptr<const ObjcOps> objc_;
    std::shared_ptr<const CoreAudioOps> audio_;
};

}  // namespace vantrel::platform::macos
