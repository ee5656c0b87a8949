// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: errors, their domains and codes.
#pragma once

#import <Foundation/NSDictionary.h>
#import <Foundation/NSString.h>

// Both are plain NSString* aliases, so any string is accepted where they are asked for; the names
// only mark the string's role.
typedef NSString* NSErrorDomain;
typedef NSString* NSErrorUserInfoKey;

#pragma clang assume_nonnull begin

// Subclass initializers must end in the designated initWithDomain:code:userInfo:, and
// errorWithDomain:code:userInfo: builds through it.
@interface NSError : NSObject <NSCopying, NSSecureCoding>
- (instancetype)initWithDomain:(NSErrorDomain)domain
                          code:(NSInteger)code
                      userInfo:(nullable NSDictionary<NSErrorUserInfoKey, id>*)dict
    __attribute__((objc_designated_initializer));
+ (instancetype)errorWithDomain:(NSErrorDomain)domain
                           code:(NSInteger)code
                       userInfo:(nullable NSDictionary<NSErrorUserInfoKey, id>*)dict;
@property (readonly, copy) NSErrorDomain domain;
// A code means something only together with its domain: -1100 is NSURLErrorFileDoesNotExist only
// when the domain is NSURLErrorDomain.
@property (readonly) NSInteger code;
@property (readonly, copy) NSDictionary<NSErrorUserInfoKey, id>* userInfo;
@property (readonly, copy) NSString* localizedDescription;
@end

#pragma clang assume_nonnull end
