#include "platform/macos/mac_system_audio.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "input/utf.hpp"

namespace vantrel::platform::macos {

namespace {

constexpr std::int64_t tap_unmuted = 0;
constexpr std::int64_t tap_muted = 1;
constexpr std::string_view aggregate_uid_prefix = "com.vantrel.audiotap.";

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

// The aggregate device's description, laid out as Apple's sample for process
// taps lays it out: a tap alone on a private aggregate starts without error
// and hears nothing, so the default output device is its main sub-device and
// clock, with the tap in its tap list under drift compensation. The keys are
// those of core_audio_ops.hpp. Everything made for it, and the output's UID handed
// in, is released after the device call, whatever its outcome.
class AggregateDescription {
public:
    AggregateDescription(const CoreAudioOps& audio, std::string_view tap_uuid, CfRef output_uid) : audio_(audio) {
        made_.push_back(output_uid);
        const std::array tap_keys{make(audio.cf_string(sub_tap_uid_key)),
                                  make(audio.cf_string(sub_tap_drift_compensation_key))};
        const std::array tap_values{make(audio.cf_string(tap_uuid)), audio.cf_true()};
        const std::array taps_values{make(audio.cf_dictionary(tap_keys, tap_values))};
        CfRef taps = make(audio.cf_array(taps_values));
        const std::array output_keys{make(audio.cf_string(sub_device_uid_key))};
        const std::array output_values{output_uid};
        const std::array sub_devices_values{make(audio.cf_dictionary(output_keys, output_values))};
        CfRef sub_devices = make(audio.cf_array(sub_devices_values));
        // The aggregate's UID carries the tap's: two taps never share one.
        const std::string uid = std::string(aggregate_uid_prefix) + std::string(tap_uuid);
        namespace key = aggregate_key;
        const std::array keys{make(audio.cf_string(key::name)),        make(audio.cf_string(key::uid)),
                              make(audio.cf_string(key::main_sub_device)), make(audio.cf_string(key::sub_devices)),
                              make(audio.cf_string(key::is_private)),  make(audio.cf_string(key::tap_auto_start)),
                              make(audio.cf_string(key::taps))};
        const std::array values{make(audio.cf_string("Vantrel Audio Tap")), make(audio.cf_string(uid)), output_uid,
                                sub_devices, audio.cf_true(), audio.cf_true(), taps};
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

// What start has made in Core Audio, undone last first on every way out
// but success.
class Undo {
public:
    ~Undo() {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
    }
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
    void keep() { steps_.clear(); }

private:
    std::vector<std::function<void()>> steps_;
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

    // Every message goes before the first Core Audio object is made; a
    // message that raises (ObjcException) then leaves only the description,
    // which its owner releases on the way out.
    ObjcId tap_class = objc.get_class("CATapDescription");
    if (!tap_class) return std::unexpected(std::string("CATapDescription unavailable (needs macOS 14.2+)"));
    ObjcId no_processes = objc.send_id(objc.get_class("NSArray"), "array");
    OwnedObject description{objc, objc.send_id_id(objc.send_id(tap_class, "alloc"),
                                                  "initStereoGlobalTapButExcludeProcesses:", no_processes)};
    if (!description.object) return std::unexpected(std::string("could not create CATapDescription"));
    // The property is privateTap, but its setter is named setPrivate: (and
    // its getter isPrivate).
    objc.send_void_bool(description.object, "setPrivate:", true);
    objc.send_void_integer(description.object, "setMuteBehavior:", mute_host ? tap_muted : tap_unmuted);
    const std::string tap_uuid =
        nsstring_to_string(objc, objc.send_id(objc.send_id(description.object, "UUID"), "UUIDString"));
    if (tap_uuid.empty()) return std::unexpected(std::string("the tap description has no UUID"));

    Undo undo;
    AudioObjectId tap = 0;
    if (OsStatus status = audio.create_process_tap(description.object, &tap))
        return std::unexpected(with_status("AudioHardwareCreateProcessTap failed: ", status));
    undo.add([&audio, tap] { audio.destroy_process_tap(tap); });

    AudioStreamDescription format{};
    std::uint32_t size = sizeof format;
    if (OsStatus status = audio.get_property_data(
            tap, {tap_property_format, property_scope_global, property_element_main}, &size, &format))
        return std::unexpected(with_status("could not read tap format: ", status));
    if (format.mFormatID != audio_format_linear_pcm || !(format.mFormatFlags & audio_format_flag_is_float))
        return std::unexpected(std::string("tap delivered an unexpected (non-Float32-PCM) format"));

    AudioObjectId output = 0;
    size = sizeof output;
    if (OsStatus status = audio.get_property_data(
            audio_system_object, {hardware_property_default_output_device, property_scope_global,
                                  property_element_main},
            &size, &output))
        return std::unexpected(with_status("could not find the default output device: ", status));
    if (output == 0) return std::unexpected(std::string("there is no default output device"));
    CfRef output_uid = nullptr;  // a CFString the caller releases
    size = sizeof output_uid;
    if (OsStatus status = audio.get_property_data(
            output, {device_property_device_uid, property_scope_global, property_element_main}, &size,
            &output_uid))
        return std::unexpected(with_status("could not read the output device's UID: ", status));
    if (!output_uid) return std::unexpected(std::string("the output device has no UID"));

    AudioObjectId device = 0;
    const OsStatus aggregate_status = [&] {
        AggregateDescription aggregate(audio, tap_uuid, output_uid);
        return audio.create_aggregate_device(aggregate.dictionary(), &device);
    }();
    if (aggregate_status)
        return std::unexpected(with_status("AudioHardwareCreateAggregateDevice failed: ", aggregate_status));
    undo.add([&audio, device] { audio.destroy_aggregate_device(device); });

    const AudioFormat delivered{format.mSampleRate, std::max<std::uint32_t>(format.mChannelsPerFrame, 1),
                                (format.mFormatFlags & audio_format_flag_is_non_interleaved) != 0};
    auto ctx = std::make_unique<IoCtx>(delivered, std::move(on_cycle));
    IoProcId proc = nullptr;
    if (OsStatus status = audio.create_io_proc_id(device, ctx.get(), &proc))
        return std::unexpected(with_status("AudioDeviceCreateIOProcID failed: ", status));
    undo.add([&audio, device, proc] { audio.destroy_io_proc_id(device, proc); });
    if (OsStatus status = audio.device_start(device, proc))
        return std::unexpected(with_status("AudioDeviceStart failed: ", status));
    undo.keep();
    return std::make_unique<MacAudioCaptureStream>(audio_, std::move(ctx), proc, tap, device);
}

}  // namespace vantrel::platform::macos
