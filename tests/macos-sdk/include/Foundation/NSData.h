// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: immutable byte buffers.
#pragma once

#import <Foundation/NSObject.h>

#pragma clang assume_nonnull begin

@interface NSData : NSObject <NSCopying, NSMutableCopying, NSSecureCoding>
@property (readonly) NSUInteger length;
@property (readonly) const void* bytes __attribute__((objc_returns_inner_pointer));
@end

@interface NSData (NSDataCreation)
// Copies the bytes.
+ (instancetype)dataWithBytes:(nullable const void*)bytes length:(NSUInteger)length;
- (instancetype)initWithBytes:(nullable const void*)bytes length:(NSUInteger)length;
@end

#pragma clang assume_nonnull end
