// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the application object and its main event loop.
#pragma once

#import <AppKit/NSResponder.h>

@class NSEvent, NSMenu;

typedef NS_ENUM(NSInteger, NSApplicationActivationPolicy) {
    NSApplicationActivationPolicyRegular = 0,
    NSApplicationActivationPolicyAccessory = 1,
    NSApplicationActivationPolicyProhibited = 2,
};

#pragma clang assume_nonnull begin

@interface NSApplication : NSResponder
// Made on first use; NSApp holds the same object afterwards.
@property (class, readonly, strong) __kindof NSApplication* sharedApplication;
@property (nullable, strong) NSMenu* mainMenu;
@property (readonly, getter=isRunning) BOOL running;
// Any policy may be set since macOS 10.9; NO when the switch failed.
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (void)activateIgnoringOtherApps:(BOOL)ignoreOtherApps
    __attribute__((availability(macos, introduced = 10.0, deprecated = 27.0)));
- (void)run;
// Takes effect once the current event has been dispatched.
- (void)stop:(nullable id)sender;
- (void)terminate:(nullable id)sender;
// Callable from any thread; the event joins the main thread's queue.
- (void)postEvent:(NSEvent*)event atStart:(BOOL)atStart;
@end

#ifdef __cplusplus
extern "C" {
#endif
extern __kindof NSApplication* _Null_unspecified NSApp;
#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end
