// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: boxed numbers.
#pragma once

#import <Foundation/NSObject.h>

#pragma clang assume_nonnull begin

@interface NSValue : NSObject <NSCopying, NSSecureCoding>
@end

@interface NSNumber : NSValue
@property (readonly) int intValue;
@property (readonly) NSInteger integerValue;
@property (readonly) BOOL boolValue;
+ (NSNumber*)numberWithInt:(int)value;
+ (NSNumber*)numberWithInteger:(NSInteger)value;
+ (NSNumber*)numberWithBool:(BOOL)value;
@end

#pragma clang assume_nonnull end
