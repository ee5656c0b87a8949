// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the Core Foundation types and calls the app uses.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Boolean is one byte and distinct from C's bool; Core Foundation calls take and return it, as
// with isExternalRepresentation and CFEqual's result.
typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef uint64_t UInt64;
typedef int16_t SInt16;
typedef int32_t SInt32;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef SInt32 OSStatus;
typedef UInt16 UniChar;
// UniChar is a 16-bit UTF-16 unit, and UniCharCount counts such units, not bytes or characters.
typedef unsigned long UniCharCount;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;

// CFIndex is signed long, so it is 64 bits on 64-bit macOS; counts, lengths and indexes all use
// it.
typedef signed long CFIndex;
typedef const void* CFTypeRef;
// Each Ref is a pointer to its own incomplete const struct, so the objects stay opaque and one
// kind cannot pass as another without a cast, while every kind still converts implicitly to
// CFTypeRef.
typedef const struct VantrelCFAllocator* CFAllocatorRef;
typedef const struct VantrelCFString* CFStringRef;
typedef const struct VantrelCFDictionary* CFDictionaryRef;
typedef const struct VantrelCFArray* CFArrayRef;
typedef const struct VantrelCFData* CFDataRef;
typedef const struct VantrelCFBoolean* CFBooleanRef;
typedef UInt32 CFStringEncoding;

// The encoding that CFStringCreateWithBytes and CFStringGetCString take for UTF-8 bytes.
enum { kCFStringEncodingUTF8 = 0x08000100 };

// The callback tables' layouts are the system's; the app only passes the
// system's own tables by address.
typedef struct {
    CFIndex version;
    const void* retain;
    const void* release;
    const void* copyDescription;
    const void* equal;
    const void* hash;
} CFDictionaryKeyCallBacks;
typedef struct {
    CFIndex version;
    const void* retain;
    const void* release;
    const void* copyDescription;
    const void* equal;
} CFDictionaryValueCallBacks;
typedef struct {
    CFIndex version;
    const void* retain;
    const void* release;
    const void* copyDescription;
    const void* equal;
} CFArrayCallBacks;

extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
// Passing these tables makes a new dictionary or array retain its keys and values and compare them
// with CFEqual, so the caller may release its own references after the Create call.
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

// By Core Foundation's Create rule the caller owns what these return and must CFRelease it; NULL
// means the object could not be made.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);
// The pointer reaches into the data object, is valid only while that object lives, and covers
// CFDataGetLength bytes.
const UInt8* CFDataGetBytePtr(CFDataRef theData);
CFIndex CFDataGetLength(CFDataRef theData);
void CFRelease(CFTypeRef cf);
// CFRetain returns its argument, so a retain can be written inline.
CFTypeRef CFRetain(CFTypeRef cf);
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CFIndex CFArrayGetCount(CFArrayRef theArray);
// By the Get rule the value is not retained for the caller; idx must lie from 0 to CFArrayGetCount
// minus 1.
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);
// False when the text does not fit the buffer (its terminating NUL included).
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);

#ifdef __cplusplus
}
#endif
