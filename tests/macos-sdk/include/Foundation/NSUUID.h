// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: universally unique identifiers.
#pragma once

#import <Foundation/NSString.h>

#pragma clang assume_nonnull begin

@interface NSUUID : NSObject <NSCopying, NSSecureCoding>
+ (instancetype)UUID;
- (instancetype)init;
// Nil when the text is not a UUID.
- (nullable instancetype)initWithUUIDString:(NSString*)string;
@property (readonly, copy) NSString* UUIDString;
@end

#pragma clang assume_nonnull end
