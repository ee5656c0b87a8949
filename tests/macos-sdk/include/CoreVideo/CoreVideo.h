// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: pixel buffers read by the CPU (macOS 10.4).
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#pragma clang assume_nonnull begin

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CVReturn;
enum { kCVReturnSuccess = 0 };
typedef uint64_t CVOptionFlags;

typedef struct VantrelCVBuffer* CVBufferRef;
typedef CVBufferRef CVImageBufferRef;
typedef CVImageBufferRef CVPixelBufferRef;

// The lock for reading only must be undone with the same flag.
typedef CVOptionFlags CVPixelBufferLockFlags;
enum { kCVPixelBufferLock_ReadOnly = 0x00000001 };

// Four-character codes: 'BGRA' is blue, green, red, alpha, 8 bits each.
enum { kCVPixelFormatType_32BGRA = 0x42475241 };

#define VANTREL_CV_API __attribute__((availability(macos, introduced = 10.4)))

// The base address may be read only between a lock and its unlock.
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pixelBuffer, CVPixelBufferLockFlags lockFlags) VANTREL_CV_API;
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pixelBuffer, CVPixelBufferLockFlags unlockFlags)
    VANTREL_CV_API;
void* _Nullable CVPixelBufferGetBaseAddress(CVPixelBufferRef pixelBuffer) VANTREL_CV_API;
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef pixelBuffer) VANTREL_CV_API;
// The buffer's width, in pixels.
size_t CVPixelBufferGetWidth(CVPixelBufferRef pixelBuffer) VANTREL_CV_API;
// Its height, in pixels.
size_t CVPixelBufferGetHeight(CVPixelBufferRef pixelBuffer) VANTREL_CV_API;
size_t CVPixelBufferGetDataSize(CVPixelBufferRef pixelBuffer) VANTREL_CV_API;
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef pixelBuffer) VANTREL_CV_API;

#undef VANTREL_CV_API

#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end
