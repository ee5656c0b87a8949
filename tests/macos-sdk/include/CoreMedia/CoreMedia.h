// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: times and the sample buffers a capture stream
// delivers (macOS 10.7).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreVideo/CoreVideo.h>

#pragma clang assume_nonnull begin

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t CMTimeValue;
typedef int32_t CMTimeScale;
typedef int64_t CMTimeEpoch;
typedef uint32_t CMTimeFlags;

// value / timescale seconds. The system lays it out on 4-byte boundaries:
// 24 bytes, the epoch right after the flags.
#pragma pack(push, 4)
typedef struct {
    CMTimeValue value;
    CMTimeScale timescale;
    CMTimeFlags flags;
    CMTimeEpoch epoch;
} CMTime;
#pragma pack(pop)

typedef struct VantrelCMSampleBuffer* CMSampleBufferRef;

#define VANTREL_CM_API __attribute__((availability(macos, introduced = 10.7)))

// A valid time with epoch 0.
CMTime CMTimeMake(int64_t value, int32_t timescale) VANTREL_CM_API;

// One attachments dictionary per sample, owned by the buffer; NULL on error.
CFArrayRef _Nullable CMSampleBufferGetSampleAttachmentsArray(CMSampleBufferRef sbuf, Boolean createIfNecessary)
    VANTREL_CM_API;
// The buffer's image, owned by the buffer; NULL when it holds none.
CVImageBufferRef _Nullable CMSampleBufferGetImageBuffer(CMSampleBufferRef sbuf) VANTREL_CM_API;

#undef VANTREL_CM_API

#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end
