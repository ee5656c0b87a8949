// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: points, sizes and rectangles, Core Graphics' own on
// 64-bit systems.
#pragma once

#include <CoreGraphics/CoreGraphics.h>

#import <Foundation/NSObjCRuntime.h>

typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;

#ifdef __cplusplus
extern "C" {
#endif

extern const NSPoint NSZeroPoint;
extern const NSSize NSZeroSize;
extern const NSRect NSZeroRect;

NSPoint NSMakePoint(CGFloat x, CGFloat y);
NSSize NSMakeSize(CGFloat w, CGFloat h);
NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h);

#ifdef __cplusplus
}
#endif
