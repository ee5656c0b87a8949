// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: a script message handler that answers the page's promise.
#pragma once

#import <WebKit/WKScriptMessage.h>

@class WKUserContentController;

#pragma clang assume_nonnull begin

__attribute__((availability(macos, introduced = 11.0)))
@protocol WKScriptMessageHandlerWithReply <NSObject>
// The reply handler must be called, once: with a reply to fulfil the page's
// promise, or with an error message to reject it.
- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id _Nullable reply, NSString* _Nullable errorMessage))replyHandler;
@end

#pragma clang assume_nonnull end
