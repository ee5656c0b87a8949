// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: a message a page's script sent to the app.
#pragma once

#import <WebKit/WKContentWorld.h>
#import <WebKit/WKFrameInfo.h>

@class WKWebView;

#pragma clang assume_nonnull begin

@interface WKScriptMessage : NSObject
// An NSNumber, NSString, NSDate, NSArray, NSDictionary or NSNull.
@property (nonatomic, readonly, copy) id body;
@property (nullable, nonatomic, readonly, weak) WKWebView* webView;
@property (nonatomic, readonly, copy) WKFrameInfo* frameInfo;
@property (nonatomic, readonly, copy) NSString* name;
@property (nonatomic, readonly) WKContentWorld* world __attribute__((availability(macos, introduced = 11.0)));
@end

#pragma clang assume_nonnull end
