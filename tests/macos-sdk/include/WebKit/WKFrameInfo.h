// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: a frame taking part in a navigation or sending a message.
#pragma once

#import <Foundation/Foundation.h>

@class WKWebView;

#pragma clang assume_nonnull begin

@interface WKFrameInfo : NSObject <NSCopying>
@property (nonatomic, readonly, getter=isMainFrame) BOOL mainFrame;
@property (nonatomic, readonly, copy) NSURLRequest* request;
@property (nullable, nonatomic, readonly, weak) WKWebView* webView __attribute__((availability(macos, introduced = 11.0)));
@end

#pragma clang assume_nonnull end
