// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: where a web view keeps cookies, caches and storage.
#pragma once

#import <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

@interface WKWebsiteDataStore : NSObject <NSSecureCoding>
// The persistent store every configuration uses unless told otherwise.
+ (WKWebsiteDataStore*)defaultDataStore;
// A new store that keeps everything in memory and writes nothing to disk.
+ (WKWebsiteDataStore*)nonPersistentDataStore;
@property (nonatomic, readonly, getter=isPersistent) BOOL persistent;
- (instancetype)init __attribute__((unavailable));
+ (instancetype)new __attribute__((unavailable));
@end

#pragma clang assume_nonnull end
