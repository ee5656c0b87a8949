// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: responses to URL loads, HTTP ones in particular.
#pragma once

#import <Foundation/NSDictionary.h>
#import <Foundation/NSString.h>
#import <Foundation/NSURL.h>

#pragma clang assume_nonnull begin

@interface NSURLResponse : NSObject <NSSecureCoding, NSCopying>
- (instancetype)initWithURL:(NSURL*)URL
                   MIMEType:(nullable NSString*)MIMEType
      expectedContentLength:(NSInteger)length
           textEncodingName:(nullable NSString*)name __attribute__((objc_designated_initializer));
@property (nullable, readonly, copy) NSURL* URL;
@property (nullable, readonly, copy) NSString* MIMEType;
@property (readonly) long long expectedContentLength;
@end

@interface NSHTTPURLResponse : NSURLResponse
// Nil if the response cannot be made.
- (nullable instancetype)initWithURL:(NSURL*)url
                          statusCode:(NSInteger)statusCode
                         HTTPVersion:(nullable NSString*)HTTPVersion
                        headerFields:(nullable NSDictionary<NSString*, NSString*>*)headerFields;
@property (readonly) NSInteger statusCode;
@property (readonly, copy) NSDictionary* allHeaderFields;
@end

#pragma clang assume_nonnull end
