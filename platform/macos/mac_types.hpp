// Plain structs with the exact memory layout of the macOS types the backend
// passes through its operations tables, so that the logic builds and is tested
// on any OS. native/layout_checks.hpp proves the layouts against the SDK on a Mac.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::platform::macos {

// An Objective-C object or class (id / Class); nullptr is nil.
using ObjcId = void*;
// A CoreFoundation object (CFTypeRef, CGImageRef, CGEventRef, ...).
using CfRef = const void*;
// CGDirectDisplayID.
using DisplayId = std::uint32_t;
// AudioObjectID.
using AudioObjectId = std::uint32_t;
// OSStatus: 0 is success.
using OsStatus = std::int32_t;
// AudioDeviceIOProcID: an opaque function pointer handed back by the system.
using IoProcId = void (*)();

struct CgPoint {  // CGPoint
    double x = 0;
    double y = 0;
    bool operator==(const CgPoint&) const = default;
};

struct CgSize {  // CGSize
    double width = 0;
    double height = 0;
    bool operator==(const CgSize&) const = default;
};

struct CgRect {  // CGRect
    CgPoint origin;
    CgSize size;
    bool operator==(const CgRect&) const = default;
};

struct AudioStreamDescription {  // AudioStreamBasicDescription, 40 bytes
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;
};

struct AudioPropertyAddress {  // AudioObjectPropertyAddress
    std::uint32_t mSelector = 0;
    std::uint32_t mScope = 0;
    std::uint32_t mElement = 0;
};

struct AudioBufferLayout {  // AudioBuffer
    std::uint32_t mNumberChannels = 0;
    std::uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// AudioBufferList: mNumberBuffers buffers follow the count; the array is
// declared with one element as the system declares it, so the others are
// reached through buffer_at.
struct AudioBufferListLayout {
    std::uint32_t mNumberBuffers = 0;
    AudioBufferLayout mBuffers[1];
};

inline const AudioBufferLayout& buffer_at(const AudioBufferListLayout& list, std::uint32_t index) {
    const auto* first = reinterpret_cast<const std::byte*>(&list) + offsetof(AudioBufferListLayout, mBuffers);
    return reinterpret_cast<const AudioBufferLayout*>(first)[index];
}

// AudioTimeStamp is only passed through, never read.
struct AudioTimeStampOpaque;

constexpr std::uint32_t four_char_code(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

inline constexpr std::uint32_t audio_format_linear_pcm = four_char_code("lpcm");
inline constexpr std::uint32_t audio_format_flag_is_float = 1u << 0;
inline constexpr std::uint32_t audio_format_flag_is_non_interleaved = 1u << 5;
inline constexpr std::uint32_t tap_property_format = four_char_code("tfmt");
inline constexpr std::uint32_t property_scope_global = four_char_code("glob");
inline constexpr std::uint32_t property_element_main = 0;
inline constexpr AudioObjectId audio_system_object = 1;
inline constexpr std::uint32_t hardware_property_default_output_device = four_char_code("dOut");
inline constexpr std::uint32_t device_property_device_uid = four_char_code("uid ");

static_assert(sizeof(CgRect) == 32);
static_assert(sizeof(AudioStreamDescription) == 40);
static_assert(sizeof(AudioPropertyAddress) == 12);

}  // namespace vantrel::platform::macos
