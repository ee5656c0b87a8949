// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: immutable strings and their UTF-8 form.
#pragma once

#import <Foundation/NSObject.h>

#pragma clang assume_nonnull begin

@interface NSString : NSObject <NSCopying, NSMutableCopying, NSSecureCoding>
@property (readonly) NSUInteger length;
@end

@interface NSString (NSStringExtensionMethods)
// Nil when the bytes are not UTF-8.
+ (nullable instancetype)stringWithUTF8String:(const char*)nullTerminatedCString;
- (nullable instancetype)initWithUTF8String:(const char*)nullTerminatedCString;
+ (instancetype)stringWithFormat:(NSString*)format, ... __attribute__((format(__NSString__, 1, 2)));
- (NSString*)stringByAppendingString:(NSString*)aString;
- (NSString*)stringByAppendingFormat:(NSString*)format, ... __attribute__((format(__NSString__, 1, 2)));
- (BOOL)isEqualToString:(NSString*)aString;
// Points inside the string: valid no longer than the string itself.
@property (nullable, readonly) const char* UTF8String __attribute__((objc_returns_inner_pointer));
@end

#pragma clang assume_nonnull end
