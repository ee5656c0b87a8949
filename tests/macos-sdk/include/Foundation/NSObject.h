// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the root class, its protocol and the copying ones.
#pragma once

#import <Foundation/NSObjCRuntime.h>

// These forward declarations let the types below name NSString, NSCoder and Protocol without
// importing them, which avoids a cycle, since NSString.h imports this file.
@class NSString, NSCoder, Protocol;

// NSZone stays incomplete; only a pointer to it, possibly nil, ever reaches copyWithZone: or
// mutableCopyWithZone:.
typedef struct _NSZone NSZone;

#pragma clang assume_nonnull begin

// The protocol is separate from the class so that other protocols can require these methods, as
// SCStreamOutput and SCStreamDelegate do by adopting <NSObject>.
@protocol NSObject
- (BOOL)isEqual:(id)object;
// Two objects that are isEqual: must return the same hash.
@property (readonly) NSUInteger hash;
@property (readonly) Class superclass;
- (Class)class;
- (instancetype)self;
- (BOOL)isProxy;
- (BOOL)isKindOfClass:(Class)aClass;
- (BOOL)isMemberOfClass:(Class)aClass;
- (BOOL)conformsToProtocol:(Protocol*)aProtocol;
- (BOOL)respondsToSelector:(SEL)aSelector;
@property (readonly, copy) NSString* description;
// Members after this need not be implemented, so callers should test debugDescription with
// respondsToSelector: before sending it.
@optional
@property (readonly, copy) NSString* debugDescription;
@end

__attribute__((objc_root_class))
@interface NSObject <NSObject>
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
- (void)dealloc;
- (id)copy;
- (id)mutableCopy;
+ (Class)class;
+ (Class)superclass;
+ (BOOL)isSubclassOfClass:(Class)aClass;
+ (BOOL)instancesRespondToSelector:(SEL)aSelector;
+ (BOOL)conformsToProtocol:(Protocol*)protocol;
@end

@protocol NSCopying
- (id)copyWithZone:(nullable NSZone*)zone;
@end

@protocol NSMutableCopying
- (id)mutableCopyWithZone:(nullable NSZone*)zone;
@end

@protocol NSCoding
- (void)encodeWithCoder:(NSCoder*)coder;
- (nullable instancetype)initWithCoder:(NSCoder*)coder;
@end

@protocol NSSecureCoding <NSCoding>
@property (class, readonly) BOOL supportsSecureCoding;
@end

#pragma clang assume_nonnull end
