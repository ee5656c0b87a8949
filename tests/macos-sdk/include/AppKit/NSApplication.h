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

// What the delegate answers when asked to let the app quit: with Later, the
// app waits for replyToApplicationShouldTerminate:.
typedef NS_ENUM(NSUInteger, NSApplicationTerminateReply) {
    NSTerminateCancel = 0,
    NSTerminateNow = 1,
    NSTerminateLater = 2
};

#pragma clang assume_nonnull begin

@class NSApplication;

@protocol NSApplicationDelegate <NSObject>
@optional
// Asked by terminate: (the Quit item, the Dock's Quit, a logout).
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender;
@end

@interface NSApplication : NSResponder
// Made on first use; NSApp holds the same object afterwards.
@property (class, readonly, strong) __kindof NSApplication* sharedApplication;
@property (nullable, strong) NSMenu* mainMenu;
@property (readonly, getter=isRunning) BOOL running;
// Held weakly.
@property (nullable, weak) id<NSApplicationDelegate> delegate;
// Any policy may be set since macOS 10.9; NO when the switch failed.
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (void)activateIgnoringOtherApps:(BOOL)ignoreOtherApps
    __attribute__((availability(macos, introduced = 10.0, deprecated = 27.0)));
// Asks to become the active app; the system may decline.
- (void)activate __attribute__((availability(macos, introduced = 14.0)));
- (void)run;
// Takes effect once the current event has been dispatched.
- (void)stop:(nullable id)sender;
- (void)terminate:(nullable id)sender;
// The delegate's answer after NSTerminateLater.
- (void)replyToApplicationShouldTerminate:(BOOL)shouldTerminate;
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
