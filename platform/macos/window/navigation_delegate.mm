#import "navigation_delegate.h"

@implementation VantrelNavigationDelegate

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
    NSURL* url = action.request.URL;
    // A link asking for a new window has no target frame: refused like any other address.
    const bool ours = action.targetFrame != nil && [url.scheme isEqualToString:@"vantrel"] &&
                      [url.host isEqualToString:@"app"];
    decisionHandler(ours ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
}

@end
