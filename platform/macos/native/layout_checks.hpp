// On a Mac: proves that the plain structs and ids of mac_types.hpp have the
// SDK's sizes and member offsets, so a mismatch fails the build instead of
// corrupting calls at run time.
#pragma once

#if defined(__APPLE__)

#include <CoreAudio/AudioHardware.h>
#include <CoreAudio/CoreAudioTypes.h>
#include <CoreGraphics/CoreGraphics.h>

#include <cstddef>
#include <type_traits>

#include "platform/macos/mac_types.hpp"

namespace vantrel::platform::macos::layout_checks {

// Compares both the offset and the byte size of one member pair, so a member of the right offset
// but the wrong width still fails. The message names it by stringizing, e.g. "CgPoint.x" and
// "CgPoint.x size". std::declval is only used inside sizeof, so no object is ever made.
#define VANTREL_SAME_MEMBER(Ours, Theirs, ours_member, their_member)                                         \
    static_assert(offsetof(Ours, ours_member) == offsetof(Theirs, their_member), #Ours "." #ours_member);   \
    static_assert(sizeof(std::declval<Ours&>().ours_member) == sizeof(std::declval<Theirs&>().their_member), \
                  #Ours "." #ours_member " size")

// Whole-struct size and alignment must match too, so arrays of these and structs holding them lay
// out as the SDK's do.
static_assert(sizeof(CgPoint) == sizeof(CGPoint) && alignof(CgPoint) == alignof(CGPoint));
VANTREL_SAME_MEMBER(CgPoint, CGPoint, x, x);
VANTREL_SAME_MEMBER(CgPoint, CGPoint, y, y);
static_assert(sizeof(CgSize) == sizeof(CGSize) && alignof(CgSize) == alignof(CGSize));
VANTREL_SAME_MEMBER(CgSize, CGSize, width, width);
VANTREL_SAME_MEMBER(CgSize, CGSize, height, height);
static_assert(sizeof(CgRect) == sizeof(CGRect) && alignof(CgRect) == alignof(CGRect));
// origin and size are the nested point and size structs checked just above, so these two lines
// cover CgRect fully.
VANTREL_SAME_MEMBER(CgRect, CGRect, origin, origin);
VANTREL_SAME_MEMBER(CgRect, CGRect, size, size);

// Every member, mReserved included, is compared, so a description filled in by this code reads the
// same where the SDK expects its own struct.
static_assert(sizeof(AudioStreamDescription) == sizeof(AudioStreamBasicDescription));
VANTREL_SAME_MEMBER(AudioStreamDescription, AudioStreamBasicDescription, mSampleRate, mSampleRate);
VANTREL_SAME_MEMBER(AudioStreamDescription, AudioStreamBasicDescription, mFormatID, mFormatID);
VANTREL_SAME_MEMBER(AudioStreamDescription, AudioStreamBasicDescription, mFormatFlags, mFormatFlags);
VANTREL_SAME_MEMBER(AudioStreamDescription, AudioStreamBasicDescription, mBytesPerPacket, mBytesPerPacket);
VANTREL_SAME_MEMBER(AudioStreamDescription, AudioStreamBasicDescription, mFramesPerPacket, mFramesPerPacket);
VANTREL_SAME_MEMBER(AudioStreamDescription, AudioStreamBasicDescription, mBytesPerFrame, mBytesPerFrame);
VANTREL_SAME_MEMBER(AudioStreamDescription, AudioStreamBasicDescription, mChannelsPerFrame, mChannelsPerFrame);
VANTREL_SAME_MEMBER(AudioStreamDescription, AudioStreamBasicDescription, mBitsPerChannel, mBitsPerChannel);
VANTREL_SAME_MEMBER(AudioStreamDescription, AudioStreamBasicDescription, mReserved, mReserved);

static_assert(sizeof(AudioPropertyAddress) == sizeof(AudioObjectPropertyAddress));
VANTREL_SAME_MEMBER(AudioPropertyAddress, AudioObjectPropertyAddress, mSelector, mSelector);
VANTREL_SAME_MEMBER(AudioPropertyAddress, AudioObjectPropertyAddress, mScope, mScope);
VANTREL_SAME_MEMBER(AudioPropertyAddress, AudioObjectPropertyAddress, mElement, mElement);

// The alignment check matters here because mData is a pointer after two 32-bit counts.
static_assert(sizeof(AudioBufferLayout) == sizeof(AudioBuffer) && alignof(AudioBufferLayout) == alignof(AudioBuffer));
VANTREL_SAME_MEMBER(AudioBufferLayout, AudioBuffer, mNumberChannels, mNumberChannels);
VANTREL_SAME_MEMBER(AudioBufferLayout, AudioBuffer, mDataByteSize, mDataByteSize);
VANTREL_SAME_MEMBER(AudioBufferLayout, AudioBuffer, mData, mData);
// mBuffers is an array, so its size check passes only when both sides declare the same element
// count.
static_assert(sizeof(AudioBufferListLayout) == sizeof(AudioBufferList));
VANTREL_SAME_MEMBER(AudioBufferListLayout, AudioBufferList, mNumberBuffers, mNumberBuffers);
VANTREL_SAME_MEMBER(AudioBufferListLayout, AudioBufferList, mBuffers, mBuffers);

// The ids must be the very same type, not just the same width, so they pass between the two
// without casts.
static_assert(std::is_same_v<DisplayId, CGDirectDisplayID>);
static_assert(std::is_same_v<AudioObjectId, AudioObjectID>);
// Only width is compared on our side; signedness is asserted for the SDK's OSStatus.
static_assert(sizeof(OsStatus) == sizeof(OSStatus) && std::is_signed_v<OSStatus>);
// Compared by size alone, since the SDK's id is a function pointer type.
static_assert(sizeof(IoProcId) == sizeof(AudioDeviceIOProcID));

// Equal values mean format words and scopes built from our constants mean the same to Core Audio.
static_assert(audio_format_linear_pcm == kAudioFormatLinearPCM);
static_assert(audio_format_flag_is_float == kAudioFormatFlagIsFloat);
static_assert(audio_format_flag_is_non_interleaved == kAudioFormatFlagIsNonInterleaved);
static_assert(property_scope_global == kAudioObjectPropertyScopeGlobal);

#undef VANTREL_SAME_MEMBER

}  // namespace vantrel::platform::macos::layout_checks

#endif
