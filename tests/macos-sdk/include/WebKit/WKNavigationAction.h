// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: what caused a navigation.
#pragma once

#import <WebKit/WKFrameInfo.h>

#pragma clang assume_nonnull begin

@interface WKNavigationAction : NSObject
@property (nonatomic, readonly, copy) WKFrameInfo* sourceFrame;
// Nil when the navigation asks for a new window.
@property (nullable, nonatomic, readonly, copy) WKFrameInfo* targetFrame;
@property (nonatomic, readonly, copy) NSURLRequest* request;
@end

#pragma clang assume_nonnull end
