// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: menu items.
#pragma once

#import <AppKit/NSMenu.h>

#pragma clang assume_nonnull begin

@interface NSMenuItem : NSObject <NSCopying, NSCoding>
- (instancetype)initWithTitle:(NSString*)string
                       action:(nullable SEL)selector
                keyEquivalent:(NSString*)charCode __attribute__((objc_designated_initializer));
@property (copy) NSString* title;
@property (copy) NSString* keyEquivalent;
@property (nullable) SEL action;
@property (nullable, weak) id target;
@property (nullable, strong) NSMenu* submenu;
@property (getter=isEnabled) BOOL enabled;
@end

#pragma clang assume_nonnull end
