// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: windows.
#pragma once

#import <AppKit/NSResponder.h>

@class NSView;

typedef NS_OPTIONS(NSUInteger, NSWindowStyleMask) {
    NSWindowStyleMaskBorderless = 0,
    NSWindowStyleMaskTitled = 1 << 0,
    NSWindowStyleMaskClosable = 1 << 1,
    NSWindowStyleMaskMiniaturizable = 1 << 2,
    NSWindowStyleMaskResizable = 1 << 3,
    NSWindowStyleMaskUnifiedTitleAndToolbar = 1 << 12,
    NSWindowStyleMaskFullScreen = 1 << 14,
    NSWindowStyleMaskFullSizeContentView = 1 << 15,
};

// Only buffered windows are worth having since macOS 10.13.
typedef NS_ENUM(NSUInteger, NSBackingStoreType) {
    NSBackingStoreRetained __attribute__((availability(macos, introduced = 10.0, deprecated = 10.13))) = 0,
    NSBackingStoreNonretained __attribute__((availability(macos, introduced = 10.0, deprecated = 10.13))) = 1,
    NSBackingStoreBuffered = 2,
};

#pragma clang assume_nonnull begin

@interface NSWindow : NSResponder
- (instancetype)initWithContentRect:(NSRect)contentRect
                          styleMask:(NSWindowStyleMask)style
                            backing:(NSBackingStoreType)backingStoreType
                              defer:(BOOL)flag __attribute__((objc_designated_initializer));
@property (copy) NSString* title;
@property NSWindowStyleMask styleMask;
// YES by default for a window: ARC code sets NO, or the window is released
// once too often on close.
@property (getter=isReleasedWhenClosed) BOOL releasedWhenClosed;
@property (nullable, strong) __kindof NSView* contentView;
@property (readonly) NSBackingStoreType backingType;
- (void)center;
- (void)makeKeyAndOrderFront:(nullable id)sender;
- (void)orderFront:(nullable id)sender;
- (void)orderOut:(nullable id)sender;
- (void)close;
- (void)performClose:(nullable id)sender;
@end

#ifdef __cplusplus
extern "C" {
#endif
// Its object is the window about to close; no user info.
extern NSNotificationName const NSWindowWillCloseNotification;
#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end
