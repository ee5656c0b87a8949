// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: URL load requests.
#pragma once

#import <Foundation/NSURL.h>

#pragma clang assume_nonnull begin

@interface NSURLRequest : NSObject <NSSecureCoding, NSCopying, NSMutableCopying>
// The default cache policy and a 60 s timeout.
+ (instancetype)requestWithURL:(NSURL*)URL;
- (instancetype)initWithURL:(NSURL*)URL;
@property (nullable, readonly, copy) NSURL* URL;
@end

#pragma clang assume_nonnull end
