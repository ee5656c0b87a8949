// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the navigation delegate and its policy decisions.
#pragma once

#import <WebKit/WKNavigationAction.h>

@class WKWebView;

typedef NS_ENUM(NSInteger, WKNavigationActionPolicy) {
    WKNavigationActionPolicyCancel,
    WKNavigationActionPolicyAllow,
    WKNavigationActionPolicyDownload __attribute__((availability(macos, introduced = 11.3))),
};

#pragma clang assume_nonnull begin

@protocol WKNavigationDelegate <NSObject>
@optional
// The handler must be called, once, with the decision.
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler;
@end

#pragma clang assume_nonnull end
