// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: URLs and their parts.
#pragma once

#import <Foundation/NSString.h>

#pragma clang assume_nonnull begin

@interface NSURL : NSObject <NSSecureCoding, NSCopying>
// Nil when the text is not a valid URL.
+ (nullable instancetype)URLWithString:(NSString*)URLString;
- (nullable instancetype)initWithString:(NSString*)URLString;
@property (nullable, readonly, copy) NSString* absoluteString;
@property (nullable, readonly, copy) NSString* scheme;
// Nil for a URL that does not follow RFC 1808.
@property (nullable, readonly, copy) NSString* host;
@property (nullable, readonly, copy) NSString* path;
@property (nullable, readonly, copy) NSString* query;
@property (nullable, readonly, copy) NSString* fragment;
@end

#pragma clang assume_nonnull end
