// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: operation queues, the main one in particular.
#pragma once

#import <Foundation/NSObject.h>

#pragma clang assume_nonnull begin

@interface NSOperationQueue : NSObject
// Runs its operations on the main thread.
@property (class, readonly, strong) NSOperationQueue* mainQueue;
@property (class, readonly, strong, nullable) NSOperationQueue* currentQueue;
@end

#pragma clang assume_nonnull end
