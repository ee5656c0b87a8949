// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the base of AppKit's event-handling objects.
#pragma once

#import <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

@interface NSResponder : NSObject <NSCoding>
@property (nullable, weak) NSResponder* nextResponder;
@end

#pragma clang assume_nonnull end
