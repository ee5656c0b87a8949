// The Core Audio table (macOS 14.2 or later). Objective-C++ because the
// process-tap call takes a CATapDescription; built with or without ARC, the
// description only passes through.
#import <CoreAudio/AudioHardware.h>
#import <CoreAudio/AudioHardwareTapping.h>
#import <CoreAudio/CATapDescription.h>
#import <CoreFoundation/CoreFoundation.h>

#include "platform/macos/mac_system_audio.hpp"
#include "platform/macos/native/layout_checks.hpp"
#include "platform/macos/native/system_ops.hpp"

namespace vantrel::platform::macos {

static_assert(tap_property_format == kAudioTapPropertyFormat);
static_assert(property_scope_global == kAudioObjectPropertyScopeGlobal);
static_assert(property_element_main == kAudioObjectPropertyElementMain);
static_assert(audio_system_object == kAudioObjectSystemObject);
static_assert(hardware_property_default_output_device == kAudioHardwarePropertyDefaultOutputDevice);
static_assert(device_property_device_uid == kAudioDevicePropertyDeviceUID);
static_assert(aggregate_key::name == kAudioAggregateDeviceNameKey);
static_assert(aggregate_key::uid == kAudioAggregateDeviceUIDKey);
static_assert(aggregate_key::main_sub_device == kAudioAggregateDeviceMainSubDeviceKey);
static_assert(aggregate_key::sub_devices == kAudioAggregateDeviceSubDeviceListKey);
static_assert(aggregate_key::is_private == kAudioAggregateDeviceIsPrivateKey);
static_assert(aggregate_key::tap_auto_start == kAudioAggregateDeviceTapAutoStartKey);
static_assert(aggregate_key::taps == kAudioAggregateDeviceTapListKey);
static_assert(sub_device_uid_key == kAudioSubDeviceUIDKey);
static_assert(sub_tap_uid_key == kAudioSubTapUIDKey);
static_assert(sub_tap_drift_compensation_key == kAudioSubTapDriftCompensationKey);

namespace {

// The system's callback type around tap_io_proc, so that nothing is ever
// called through a function pointer of another type.
OSStatus tap_io_trampoline(AudioObjectID device, const AudioTimeStamp* now, const AudioBufferList* input,
                           const AudioTimeStamp* input_time, AudioBufferList* output,
                           const AudioTimeStamp* output_time, void* client) {
    return tap_io_proc(device, reinterpret_cast<const AudioTimeStampOpaque*>(now),
                       reinterpret_cast<const AudioBufferListLayout*>(input),
                       reinterpret_cast<const AudioTimeStampOpaque*>(input_time),
                       reinterpret_cast<AudioBufferListLayout*>(output),
                       reinterpret_cast<const AudioTimeStampOpaque*>(output_time), client);
}

AudioDeviceIOProcID system_id(IoProcId id) { return reinterpret_cast<AudioDeviceIOProcID>(id); }

}  // namespace

std::shared_ptr<const CoreAudioOps> core_audio_ops() {
    auto ops = std::make_shared<CoreAudioOps>();
    ops->create_process_tap = [](ObjcId description, AudioObjectId* tap) {
        return OsStatus(AudioHardwareCreateProcessTap((__bridge CATapDescription*)description, tap));
    };
    ops->get_property_data = [](AudioObjectId object, const AudioPropertyAddress& address, std::uint32_t* size,
                                void* out) {
        const AudioObjectPropertyAddress system{address.mSelector, address.mScope, address.mElement};
        return OsStatus(AudioObjectGetPropertyData(object, &system, 0, nullptr, size, out));
    };
    ops->create_aggregate_device = [](CfRef description, AudioObjectId* device) {
        return OsStatus(AudioHardwareCreateAggregateDevice(static_cast<CFDictionaryRef>(description), device));
    };
    ops->create_io_proc_id = [](AudioObjectId device, void* client, IoProcId* id) {
        AudioDeviceIOProcID system = nullptr;
        const OSStatus status = AudioDeviceCreateIOProcID(device, &tap_io_trampoline, client, &system);
        *id = reinterpret_cast<IoProcId>(system);
        return OsStatus(status);
    };
    ops->device_start = [](AudioObjectId device, IoProcId id) {
        return OsStatus(AudioDeviceStart(device, system_id(id)));
    };
    ops->device_stop = [](AudioObjectId device, IoProcId id) {
        return OsStatus(AudioDeviceStop(device, system_id(id)));
    };
    ops->destroy_io_proc_id = [](AudioObjectId device, IoProcId id) {
        return OsStatus(AudioDeviceDestroyIOProcID(device, system_id(id)));
    };
    ops->destroy_aggregate_device = [](AudioObjectId device) {
        return OsStatus(AudioHardwareDestroyAggregateDevice(device));
    };
    ops->destroy_process_tap = [](AudioObjectId tap) { return OsStatus(AudioHardwareDestroyProcessTap(tap)); };

    ops->cf_string = [](std::string_view text) -> CfRef {
        return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                       CFIndex(text.size()), kCFStringEncodingUTF8, false);
    };
    ops->cf_true = []() -> CfRef { return kCFBooleanTrue; };
    ops->cf_dictionary = [](std::span<const CfRef> keys, std::span<const CfRef> values) -> CfRef {
        return CFDictionaryCreate(kCFAllocatorDefault, const_cast<const void**>(keys.data()),
                                  const_cast<const void**>(values.data()), CFIndex(keys.size()),
                                  &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    };
    ops->cf_array = [](std::span<const CfRef> values) -> CfRef {
        return CFArrayCreate(kCFAllocatorDefault, const_cast<const void**>(values.data()), CFIndex(values.size()),
                             &kCFTypeArrayCallBacks);
    };
    ops->cf_release = [](CfRef object) {
        if (object) CFRelease(object);
    };
    return ops;
}

}  // namespace vantrel::platform::macos
