// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: menus.
#pragma once

#import <Foundation/Foundation.h>

@class NSMenuItem;

#pragma clang assume_nonnull begin

@interface NSMenu : NSObject <NSCopying, NSCoding>
- (instancetype)initWithTitle:(NSString*)title __attribute__((objc_designated_initializer));
@property (copy) NSString* title;
@property (readonly) NSInteger numberOfItems;
- (void)addItem:(NSMenuItem*)newItem;
// No key equivalent is the empty string, not nil.
- (NSMenuItem*)addItemWithTitle:(NSString*)string action:(nullable SEL)selector keyEquivalent:(NSString*)charCode;
- (void)setSubmenu:(nullable NSMenu*)menu forItem:(NSMenuItem*)item;
@end

#pragma clang assume_nonnull end
