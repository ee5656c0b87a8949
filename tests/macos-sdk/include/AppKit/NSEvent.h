// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: events, and making an application-defined one.
#pragma once

#import <AppKit/NSResponder.h>

// Only declared, so that the factory's context parameter can name its type.
@class NSGraphicsContext;

// The event kinds; otherEventWithType takes only the four from AppKitDefined (13) to Periodic
// (16).
typedef NS_ENUM(NSUInteger, NSEventType) {
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeLeftMouseUp = 2,
    NSEventTypeRightMouseDown = 3,
    NSEventTypeRightMouseUp = 4,
    NSEventTypeMouseMoved = 5,
    NSEventTypeLeftMouseDragged = 6,
    NSEventTypeRightMouseDragged = 7,
    NSEventTypeMouseEntered = 8,
    NSEventTypeMouseExited = 9,
    NSEventTypeKeyDown = 10,
    NSEventTypeKeyUp = 11,
    NSEventTypeFlagsChanged = 12,
    NSEventTypeAppKitDefined = 13,
    NSEventTypeSystemDefined = 14,
    NSEventTypeApplicationDefined = 15,
    NSEventTypePeriodic = 16,
};

// Each modifier is one bit from bit 16 up, so several combine with | and each is tested with &.
typedef NS_OPTIONS(NSUInteger, NSEventModifierFlags) {
    NSEventModifierFlagCapsLock = 1 << 16,
    NSEventModifierFlagShift = 1 << 17,
    NSEventModifierFlagControl = 1 << 18,
    NSEventModifierFlagOption = 1 << 19,
    NSEventModifierFlagCommand = 1 << 20,
};

#pragma clang assume_nonnull begin

// The factory's subtype parameter is a short, the same type this enum is based on.
typedef NS_ENUM(short, NSEventSubtype) {
    NSEventSubtypeWindowExposed = 0,
};

// Every property is read-only, so an event's contents are fixed when it is made. For the kinds the
// factory builds, data1 and data2 return the d1 and d2 passed in.
@interface NSEvent : NSObject <NSCopying, NSCoding>
@property (readonly) NSEventType type;
@property (readonly) NSEventModifierFlags modifierFlags;
@property (readonly) NSTimeInterval timestamp;
@property (readonly) NSInteger windowNumber;
@property (readonly) NSEventSubtype subtype;
@property (readonly) NSInteger data1;
@property (readonly) NSInteger data2;
// Only the types AppKitDefined, SystemDefined, ApplicationDefined and
// Periodic; an application makes ApplicationDefined ones. Pass nil as the
// context.
+ (nullable NSEvent*)otherEventWithType:(NSEventType)type
                               location:(NSPoint)location
                          modifierFlags:(NSEventModifierFlags)flags
                              timestamp:(NSTimeInterval)time
                           windowNumber:(NSInteger)wNum
                                context:(nullable NSGraphicsContext*)unusedPassNil
                                subtype:(short)subtype
                                  data1:(NSInteger)d1
                                  data2:(NSInteger)d2;
@end

#pragma clang assume_nonnull end
