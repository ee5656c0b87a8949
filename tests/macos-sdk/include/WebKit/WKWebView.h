// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the web view.
#pragma once

#import <AppKit/AppKit.h>

#import <WebKit/WKNavigation.h>
#import <WebKit/WKNavigationDelegate.h>
#import <WebKit/WKWebViewConfiguration.h>

#pragma clang assume_nonnull begin

@interface WKWebView : NSView
// Keeps a copy of the configuration.
- (instancetype)initWithFrame:(CGRect)frame
                configuration:(WKWebViewConfiguration*)configuration __attribute__((objc_designated_initializer));
@property (nonatomic, readonly, copy) WKWebViewConfiguration* configuration;
@property (nullable, nonatomic, weak) id<WKNavigationDelegate> navigationDelegate;
- (nullable WKNavigation*)loadRequest:(NSURLRequest*)request;
// The handler, if any, runs on the main thread with the result or an error.
- (void)evaluateJavaScript:(NSString*)javaScriptString
         completionHandler:(void (^_Nullable)(_Nullable id, NSError* _Nullable error))completionHandler;
@end

#pragma clang assume_nonnull end
