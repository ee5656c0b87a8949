// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: loading resources of a scheme WebKit does not handle.
#pragma once

#import <WebKit/WKURLSchemeTask.h>

@class WKWebView;

#pragma clang assume_nonnull begin

@protocol WKURLSchemeHandler <NSObject>
- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask;
- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask;
@end

#pragma clang assume_nonnull end
