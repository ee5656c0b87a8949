// The Core Audio and CoreFoundation calls of the system audio tap. Statuses
// are the platform's; 0 is success.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/macos/mac_types.hpp"

namespace vantrel::platform::macos {

// The keys of an aggregate device's description: the SDK's
// kAudioAggregateDevice*Key, kAudioSubDeviceUIDKey and kAudioSubTap*Key
// (checked against them in native/core_audio_ops.mm).
namespace aggregate_key {
inline constexpr std::string_view name = "name";
inline constexpr std::string_view uid = "uid";
inline constexpr std::string_view main_sub_device = "master";
inline constexpr std::string_view sub_devices = "subdevices";
inline constexpr std::string_view is_private = "private";
inline constexpr std::string_view tap_auto_start = "tapautostart";
inline constexpr std::string_view taps = "taps";
}  // namespace aggregate_key
inline constexpr std::string_view sub_device_uid_key = "uid";
inline constexpr std::string_view sub_tap_uid_key = "uid";
inline constexpr std::string_view sub_tap_drift_compensation_key = "drift";

struct CoreAudioOps {
    // AudioHardwareCreateProcessTap(description, &tap)
    std::function<OsStatus(ObjcId description, AudioObjectId* tap)> create_process_tap;
    // AudioObjectGetPropertyData(object, &address, 0, nullptr, &size, out)
    std::function<OsStatus(AudioObjectId object, const AudioPropertyAddress& address, std::uint32_t* size,
                           void* out)>
        get_property_data;
    // AudioHardwareCreateAggregateDevice(description, &device)
    std::function<OsStatus(CfRef description, AudioObjectId* device)> create_aggregate_device;
    // AudioDeviceCreateIOProcID(device, tap_io_proc, client, &id): the callback
    // is always tap_io_proc (mac_system_audio.hpp), registered on a Mac through
    // a function of the system's exact callback type.
    std::function<OsStatus(AudioObjectId device, void* client, IoProcId* id)> create_io_proc_id;
    std::function<OsStatus(AudioObjectId device, IoProcId id)> device_start;        // AudioDeviceStart
    std::function<OsStatus(AudioObjectId device, IoProcId id)> device_stop;         // AudioDeviceStop
    std::function<OsStatus(AudioObjectId device, IoProcId id)> destroy_io_proc_id;  // AudioDeviceDestroyIOProcID
    std::function<OsStatus(AudioObjectId device)> destroy_aggregate_device;  // AudioHardwareDestroyAggregateDevice
    std::function<OsStatus(AudioObjectId tap)> destroy_process_tap;          // AudioHardwareDestroyProcessTap

    // CoreFoundation: a string of UTF-8 text, the shared true boolean (not
    // owned), a dictionary and an array with CFType callbacks (they retain
    // what they hold), CFRelease.
    std::function<CfRef(std::string_view text)> cf_string;
    std::function<CfRef()> cf_true;
    std::function<CfRef(std::span<const CfRef> keys, std::span<const CfRef> values)> cf_dictionary;
    std::function<CfRef(std::span<const CfRef> values)> cf_array;
    std::function<void(CfRef object)> cf_release;
};

}  // namespace vantrel::platform::macos
