// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: script namespaces, separating an app's scripts from a page's.
#pragma once

#import <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

__attribute__((availability(macos, introduced = 11.0)))
@interface WKContentWorld : NSObject
// The world of the page's own scripts.
@property (class, nonatomic, readonly) WKContentWorld* pageWorld;
@property (class, nonatomic, readonly) WKContentWorld* defaultClientWorld;
+ (WKContentWorld*)worldWithName:(NSString*)name;
@property (nullable, nonatomic, readonly, copy) NSString* name;
- (instancetype)init __attribute__((unavailable));
+ (instancetype)new __attribute__((unavailable));
@end

#pragma clang assume_nonnull end
