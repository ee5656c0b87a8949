#include "platform/macos/mac_system_audio.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "input/utf.hpp"

namespace vantrel::platform::macos {

namespace {

constexpr std::int64_t tap_unmuted = 0;
constexpr std::int64_t tap_muted = 1;

std::string with_status(const char* text, OsStatus status) { return text + std::to_string(status); }

class MacAudioCaptureStream : public AudioCaptureStream {
public:
    MacAudioCaptureStream(std::shared_ptr<const CoreAudioOps> audio, std::unique_ptr<IoCtx> ctx, IoProcId proc,
                          AudioObjectId tap, AudioObjectId device)
        : audio_(std::move(audio)), ctx_(std::move(ctx)), proc_(proc), tap_(tap), device_(device) {}

    // The context goes only once the callback can no longer run.
    ~MacAudioCaptureStream() override {
        audio_->device_stop(device_, proc_);
        audio_->destroy_io_proc_id(device_, proc_);
        audio_->destroy_aggregate_device(device_);
        audio_->destroy_process_tap(tap_);
        ctx_.reset();
    }
    AudioFormat format() const override { return ctx_->format; }

private:
    std::shared_ptr<const CoreAudioOps> audio_;
    std::unique_ptr<IoCtx> ctx_;
    IoProcId proc_;
    AudioObjectId tap_;
    AudioObjectId device_;
};

// The aggregate device's description; everything made for it is released
// after the device call, whatever its outcome.
class AggregateDescription {
public:
    AggregateDescription(const CoreAudioOps& audio, std::string_view tap_uuid) : audio_(audio) {
        const std::array tap_keys{make(audio.cf_string("uid"))};
        const std::array tap_values{make(audio.cf_string(tap_uuid))};
        CfRef tap = make(audio.cf_dictionary(tap_keys, tap_values));
        const std::array taps_values{tap};
        CfRef taps = make(audio.cf_array(taps_values));
        const std::array keys{make(audio.cf_string("name")), make(audio.cf_string("uid")),
                              make(audio.cf_string("private")), make(audio.cf_string("tapautostart")),
                              make(audio.cf_string("taps"))};
        const std::array values{make(audio.cf_string("Vantrel Audio Tap")),
                                make(audio.cf_string("com.vantrel.audiotap")), audio.cf_true(), audio.cf_true(),
                                taps};
        dictionary_ = make(audio.cf_dictionary(keys, values));
    }
    ~AggregateDescription() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) audio_.cf_release(*it);
    }
    AggregateDescription(const AggregateDescription&) = delete;
    AggregateDescription& operator=(const AggregateDescription&) = delete;
    CfRef dictionary() const { return dictionary_; }

private:
    CfRef make(CfRef object) {
        if (object) made_.push_back(object);
        return object;
    }
    const CoreAudioOps& audio_;
    std::vector<CfRef> made_;
    CfRef dictionary_ = nullptr;
};

// The tap description is ours (alloc/init): released on every way out.
struct OwnedObject {
    const ObjcOps& objc;
    ObjcId object;
    ~OwnedObject() {
        if (object) objc.release(object);
    }
};

}  // namespace

IoCtx::IoCtx(AudioFormat format, AudioCycleHandler on_cycle)
    : format(format),
      on_cycle_(std::move(on_cycle)),
      publisher_([this](StopToken stop) { publish(stop); }) {}

void IoCtx::publish(StopToken stop) {
    auto deliver = [this](std::span<const AudioBufferView> buffers) { on_cycle_(format, buffers); };
    for (;;) {
        while (ring.pop(deliver)) {
        }
        if (!stop.wait_for(audio_publish_interval)) break;
    }
    // What the callback wrote before the device stopped still goes out.
    while (ring.pop(deliver)) {
    }
}

OsStatus tap_io_proc(AudioObjectId, const AudioTimeStampOpaque*, const AudioBufferListLayout* input,
                     const AudioTimeStampOpaque*, AudioBufferListLayout*, const AudioTimeStampOpaque*,
                     void* client) {
    if (!input || !client) return 0;
    IoCtx& ctx = *static_cast<IoCtx*>(client);
    const std::uint32_t count = input->mNumberBuffers;
    if (count == 0) return 0;
    // Planar stereo needs both channels' buffers; every other layout is read
    // from the first buffer alone.
    const bool planar_stereo = ctx.format.non_interleaved && count > 1 && ctx.format.channels == 2;
    const std::size_t used = planar_stereo ? 2 : 1;
    std::array<AudioBufferView, CycleRing::max_buffers> views{};
    for (std::size_t i = 0; i < used; ++i) {
        const AudioBufferLayout& b = buffer_at(*input, std::uint32_t(i));
        views[i] = {static_cast<const std::uint8_t*>(b.mData), b.mDataByteSize};
    }
    ctx.ring.push(std::span<const AudioBufferView>(views.data(), used));
    return 0;
}

std::string nsstring_to_string(const ObjcOps& objc, ObjcId string) {
    const char* text = string ? objc.send_text(string, "UTF8String") : nullptr;
    if (!text) return {};
    const std::string_view in(text);
    std::string out;
    out.reserve(in.size());
    for (std::size_t pos = 0; pos < in.size();) {
        const std::size_t start = pos;
        if (input::decode_utf8(in, pos)) {
            out.append(in.substr(start, pos - start));
        } else {
            out.append("\xEF\xBF\xBD");
            ++pos;
        }
    }
    return out;
}

std::expected<std::unique_ptr<AudioCaptureStream>, std::string> MacSystemAudio::start(bool mute_host,
                                                                                      AudioCycleHandler on_cycle) {
    const ObjcOps& objc = *objc_;
    const CoreAudioOps& audio = *audio_;
    AutoreleasePool pool(objc);  // for the empty process list and the UUID texts

    ObjcId tap_class = objc.get_class("CATapDescription");
    if (!tap_class) return std::unexpected(std::string("CATapDescription unavailable (needs macOS 14.2+)"));
    ObjcId no_processes = objc.send_id(objc.get_class("NSArray"), "array");
    OwnedObject description{objc, objc.send_id_id(objc.send_id(tap_class, "alloc"),
                                                  "initStereoGlobalTapButExcludeProcesses:", no_processes)};
    if (!description.object) return std::unexpected(std::string("could not create CATapDescription"));
    objc.send_void_bool(description.object, "setPrivateTap:", true);  // property privateTap, getter isPrivate
    objc.send_void_integer(description.object, "setMuteBehavior:", mute_host ? tap_muted : tap_unmuted);

    AudioObjectId tap = 0;
    if (OsStatus status = audio.create_process_tap(description.object, &tap))
        return std::unexpected(with_status("AudioHardwareCreateProcessTap failed: ", status));

    AudioStreamDescription format{};
    std::uint32_t size = sizeof format;
    const AudioPropertyAddress address{tap_property_format, property_scope_global, 0};
    if (OsStatus status = audio.get_property_data(tap, address, &size, &format)) {
        audio.destroy_process_tap(tap);
        return std::unexpected(with_status("could not read tap format: ", status));
    }
    if (format.mFormatID != audio_format_linear_pcm || !(format.mFormatFlags & audio_format_flag_is_float)) {
        audio.destroy_process_tap(tap);
        return std::unexpected(std::string("tap delivered an unexpected (non-Float32-PCM) format"));
    }
    const std::string tap_uuid =
        nsstring_to_string(objc, objc.send_id(objc.send_id(description.object, "UUID"), "UUIDString"));

    AudioObjectId device = 0;
    const OsStatus aggregate_status = [&] {
        AggregateDescription aggregate(audio, tap_uuid);
        return audio.create_aggregate_device(aggregate.dictionary(), &device);
    }();
    if (aggregate_status) {
        audio.destroy_process_tap(tap);
        return std::unexpected(with_status("AudioHardwareCreateAggregateDevice failed: ", aggregate_status));
    }

    const AudioFormat delivered{format.mSampleRate, std::max<std::uint32_t>(format.mChannelsPerFrame, 1),
                                (format.mFormatFlags & audio_format_flag_is_non_interleaved) != 0};
    auto ctx = std::make_unique<IoCtx>(delivered, std::move(on_cycle));
    IoProcId proc = nullptr;
    if (OsStatus status = audio.create_io_proc_id(device, ctx.get(), &proc)) {
        audio.destroy_aggregate_device(device);
        audio.destroy_process_tap(tap);
        return std::unexpected(with_status("AudioDeviceCreateIOProcID failed: ", status));
    }
    if (OsStatus status = audio.device_start(device, proc)) {
        audio.destroy_io_proc_id(device, proc);
        audio.destroy_aggregate_device(device);
        audio.destroy_process_tap(tap);
        return std::unexpected(with_status("AudioDeviceStart failed: ", status));
    }
    return std::make_unique<MacAudioCaptureStream>(audio_, std::move(ctx), proc, tap, device);
}

}  // namespace vantrel::platform::macos
