// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: making and removing a process tap (macOS 14.2).
#pragma once

#include <CoreAudio/AudioHardware.h>

#ifdef __OBJC__
@class CATapDescription;
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __OBJC__
OSStatus AudioHardwareCreateProcessTap(CATapDescription* inDescription, AudioObjectID* outTapID)
    __attribute__((availability(macos, introduced = 14.2)));
#endif
OSStatus AudioHardwareDestroyProcessTap(AudioObjectID inTapID) __attribute__((availability(macos, introduced = 14.2)));

#ifdef __cplusplus
}
#endif
