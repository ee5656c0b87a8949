// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: notifications and the center that delivers them.
#pragma once

#import <Foundation/NSDictionary.h>
#import <Foundation/NSString.h>

@class NSOperationQueue;

typedef NSString* NSNotificationName;

#pragma clang assume_nonnull begin

@interface NSNotification : NSObject <NSCopying, NSCoding>
@property (readonly, copy) NSNotificationName name;
@property (nullable, readonly, retain) id object;
@property (nullable, readonly, copy) NSDictionary* userInfo;
@end

@interface NSNotificationCenter : NSObject
@property (class, readonly, strong) NSNotificationCenter* defaultCenter;
// Nil name or object matches any; a nil queue runs the block on the posting
// thread. The returned observer is what removeObserver: takes.
- (id<NSObject>)addObserverForName:(nullable NSNotificationName)name
                            object:(nullable id)obj
                             queue:(nullable NSOperationQueue*)queue
                        usingBlock:(void (^)(NSNotification* notification))block;
- (void)addObserver:(id)observer selector:(SEL)aSelector name:(nullable NSNotificationName)aName object:(nullable id)anObject;
- (void)removeObserver:(id)observer;
- (void)postNotificationName:(NSNotificationName)aName object:(nullable id)anObject;
@end

#pragma clang assume_nonnull end
