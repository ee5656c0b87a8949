// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the interface WebKit hands a URL scheme handler for each resource.
#pragma once

#import <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

@protocol WKURLSchemeTask <NSObject>
@property (nonatomic, readonly, copy) NSURLRequest* request;
// A response first, then data, then didFinish or didFailWithError:; none of
// them once WebKit has stopped the task.
- (void)didReceiveResponse:(NSURLResponse*)response;
- (void)didReceiveData:(NSData*)data;
- (void)didFinish;
- (void)didFailWithError:(NSError*)error;
@end

#pragma clang assume_nonnull end
