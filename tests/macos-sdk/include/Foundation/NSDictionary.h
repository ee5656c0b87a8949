// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: immutable dictionaries, and what an @{...} literal
// calls.
#pragma once

#import <Foundation/NSObject.h>

#pragma clang assume_nonnull begin

@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject <NSCopying, NSMutableCopying, NSSecureCoding>
@property (readonly) NSUInteger count;
- (nullable ObjectType)objectForKey:(KeyType)aKey;
@end

@interface NSDictionary<KeyType, ObjectType> (NSDictionaryCreation)
// Each key is copied; keys must conform to NSCopying.
+ (instancetype)dictionaryWithObjects:(const ObjectType _Nonnull[_Nonnull])objects
                              forKeys:(const id<NSCopying> _Nonnull[_Nonnull])keys
                                count:(NSUInteger)cnt;
@end

@interface NSDictionary<KeyType, ObjectType> (NSExtendedDictionary)
- (nullable ObjectType)objectForKeyedSubscript:(KeyType)key;
@end

#pragma clang assume_nonnull end
