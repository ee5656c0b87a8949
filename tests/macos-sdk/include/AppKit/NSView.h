// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: views.
#pragma once

#import <AppKit/NSResponder.h>

@class NSWindow;

#pragma clang assume_nonnull begin

@interface NSView : NSResponder
- (instancetype)initWithFrame:(NSRect)frameRect __attribute__((objc_designated_initializer));
- (nullable instancetype)initWithCoder:(NSCoder*)coder __attribute__((objc_designated_initializer));
@property NSRect frame;
@property (nullable, readonly, weak) NSWindow* window;
@end

#pragma clang assume_nonnull end
