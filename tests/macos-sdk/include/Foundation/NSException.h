// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the exception object and its name and reason.
#pragma once

#import <Foundation/NSObject.h>
#import <Foundation/NSString.h>

#pragma clang assume_nonnull begin

typedef NSString* NSExceptionName;

extern NSExceptionName const NSInvalidArgumentException;

// The runtime raises these with @throw; @catch (NSException*) takes them.
__attribute__((__objc_exception__))
@interface NSException : NSObject <NSCopying, NSSecureCoding>
@property (readonly, copy) NSExceptionName name;
@property (nullable, readonly, copy) NSString* reason;
@end

#pragma clang assume_nonnull end
