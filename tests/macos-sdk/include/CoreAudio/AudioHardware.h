// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: audio objects, aggregate devices and IO callbacks.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 AudioObjectID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    AudioObjectPropertyElement mElement;
};
typedef struct AudioObjectPropertyAddress AudioObjectPropertyAddress;

// Anonymous enumerations of the property's integer type, as the SDK's CF_ENUMs are.
enum : int { kAudioObjectSystemObject = 1 };
enum : AudioObjectPropertyScope {
    kAudioObjectPropertyScopeGlobal = 0x676C6F62 /* 'glob' */,
    kAudioObjectPropertyElementMain = 0
};
enum : AudioObjectPropertySelector { kAudioHardwarePropertyDefaultOutputDevice = 0x644F7574 /* 'dOut' */ };
// A CFString the caller releases.
enum : AudioObjectPropertySelector { kAudioDevicePropertyDeviceUID = 0x75696420 /* 'uid ' */ };

// The keys of an aggregate device's description, and of the dictionaries of
// its sub-devices and taps.
#define kAudioAggregateDeviceUIDKey "uid"
#define kAudioAggregateDeviceNameKey "name"
#define kAudioAggregateDeviceSubDeviceListKey "subdevices"
#define kAudioAggregateDeviceMainSubDeviceKey "master"
#define kAudioAggregateDeviceIsPrivateKey "private"
#define kAudioAggregateDeviceTapListKey "taps"
#define kAudioAggregateDeviceTapAutoStartKey "tapautostart"
#define kAudioSubDeviceUIDKey "uid"
#define kAudioSubTapUIDKey "uid"
#define kAudioSubTapDriftCompensationKey "drift"

typedef OSStatus (*AudioDeviceIOProc)(AudioObjectID inDevice, const AudioTimeStamp* inNow,
                                      const AudioBufferList* inInputData, const AudioTimeStamp* inInputTime,
                                      AudioBufferList* outOutputData, const AudioTimeStamp* inOutputTime,
                                      void* inClientData);
typedef AudioDeviceIOProc AudioDeviceIOProcID;

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* ioDataSize,
                                    void* outData);
OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef inDescription, AudioObjectID* outDeviceID)
    __attribute__((availability(macos, introduced = 10.9)));
OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID inDeviceID)
    __attribute__((availability(macos, introduced = 10.9)));
OSStatus AudioDeviceCreateIOProcID(AudioObjectID inDevice, AudioDeviceIOProc inProc, void* inClientData,
                                   AudioDeviceIOProcID* outIOProcID);
OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID);
OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);

// A process tap's stream format (an AudioStreamBasicDescription).
enum : AudioObjectPropertySelector { kAudioTapPropertyFormat = 0x74666D74 /* 'tfmt' */ };

#ifdef __cplusplus
}
#endif
