// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the Core Graphics types and calls the app uses.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef double CGFloat;  // 64-bit systems
struct CGPoint {
    CGFloat x;
    CGFloat y;
};
typedef struct CGPoint CGPoint;
struct CGSize {
    CGFloat width;
    CGFloat height;
};
typedef struct CGSize CGSize;
struct CGRect {
    CGPoint origin;
    CGSize size;
};
typedef struct CGRect CGRect;

// The SDK's CF_ENUMs are enumerations of their own with a fixed underlying
// type, as here: a plain integer does not convert to one silently.
#define VANTREL_CF_ENUM(type, name) enum name : type; typedef enum name : type name; enum name : type

typedef uint32_t CGDirectDisplayID;
VANTREL_CF_ENUM(int32_t, CGError){
    kCGErrorSuccess = 0,
};

typedef struct VantrelCGImage* CGImageRef;
typedef struct VantrelCGDataProvider* CGDataProviderRef;
typedef struct VantrelCGEvent* CGEventRef;
typedef struct VantrelCGEventSource* CGEventSourceRef;

typedef uint32_t CGBitmapInfo;
VANTREL_CF_ENUM(uint32_t, CGImageAlphaInfo){
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};
enum {
    kCGBitmapAlphaInfoMask = 0x1F,
    kCGBitmapByteOrderMask = 0x7000,
    kCGBitmapByteOrderDefault = 0 << 12,
    kCGBitmapByteOrder16Little = 1 << 12,
    kCGBitmapByteOrder32Little = 2 << 12,
    kCGBitmapByteOrder16Big = 3 << 12,
    kCGBitmapByteOrder32Big = 4 << 12,
};

VANTREL_CF_ENUM(int32_t, CGEventSourceStateID){
    kCGEventSourceStatePrivate = -1,
    kCGEventSourceStateCombinedSessionState = 0,
    kCGEventSourceStateHIDSystemState = 1,
};
VANTREL_CF_ENUM(uint32_t, CGEventType){
    kCGEventNull = 0,
};
VANTREL_CF_ENUM(uint32_t, CGMouseButton){
    kCGMouseButtonLeft = 0,
};
VANTREL_CF_ENUM(uint32_t, CGScrollEventUnit){
    kCGScrollEventUnitPixel = 0,
    kCGScrollEventUnitLine = 1,
};
VANTREL_CF_ENUM(uint32_t, CGEventTapLocation){
    kCGHIDEventTap = 0,
    kCGSessionEventTap = 1,
    kCGAnnotatedSessionEventTap = 2,
};
typedef uint16_t CGKeyCode;

// Screen capture permission (macOS 10.15).
bool CGPreflightScreenCaptureAccess(void) __attribute__((availability(macos, introduced = 10.15)));
bool CGRequestScreenCaptureAccess(void) __attribute__((availability(macos, introduced = 10.15)));

size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
size_t CGImageGetBytesPerRow(CGImageRef image);
size_t CGImageGetBitsPerPixel(CGImageRef image);
size_t CGImageGetBitsPerComponent(CGImageRef image);
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image);
CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
CFDataRef CGDataProviderCopyData(CGDataProviderRef provider);
void CGImageRelease(CGImageRef image);

CGRect CGDisplayBounds(CGDirectDisplayID display);

// Reads a rectangle from its dictionary form (keys X, Y, Width, Height);
// false when the dictionary is not one.
bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef dict, CGRect* rect)
    __attribute__((availability(macos, introduced = 10.5)));

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID);
CGEventRef CGEventCreate(CGEventSourceRef source);
CGPoint CGEventGetLocation(CGEventRef event);
CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType, CGPoint mouseCursorPosition,
                                   CGMouseButton mouseButton);
CGEventRef CGEventCreateScrollWheelEvent2(CGEventSourceRef source, CGScrollEventUnit units, uint32_t wheelCount,
                                          int32_t wheel1, int32_t wheel2, int32_t wheel3)
    __attribute__((availability(macos, introduced = 10.13)));
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown);
void CGEventKeyboardSetUnicodeString(CGEventRef event, UniCharCount stringLength, const UniChar* unicodeString);
void CGEventPost(CGEventTapLocation tap, CGEventRef event);

// The fields of an event.
VANTREL_CF_ENUM(uint32_t, CGEventField){
    // 1 for a single click, 2 for a double click, and so on.
    kCGMouseEventClickState = 1
};
void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, int64_t value)
    __attribute__((availability(macos, introduced = 10.4)));

// The name of the sRGB colour space.
extern const CFStringRef kCGColorSpaceSRGB __attribute__((availability(macos, introduced = 10.5)));

#undef VANTREL_CF_ENUM

#ifdef __cplusplus
}
#endif
