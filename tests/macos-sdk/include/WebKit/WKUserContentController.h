// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the bridge between a web view's scripts and the app.
#pragma once

#import <WebKit/WKContentWorld.h>
#import <WebKit/WKScriptMessageHandlerWithReply.h>
#import <WebKit/WKUserScript.h>

#pragma clang assume_nonnull begin

@interface WKUserContentController : NSObject <NSSecureCoding>
- (void)addUserScript:(WKUserScript*)userScript;
- (void)removeAllUserScripts;
// The page calls it as window.webkit.messageHandlers.<name>.postMessage(),
// which returns a promise that the handler's reply settles.
- (void)addScriptMessageHandlerWithReply:(id<WKScriptMessageHandlerWithReply>)scriptMessageHandlerWithReply
                            contentWorld:(WKContentWorld*)contentWorld
                                    name:(NSString*)name __attribute__((availability(macos, introduced = 11.0)));
- (void)removeScriptMessageHandlerForName:(NSString*)name;
- (void)removeScriptMessageHandlerForName:(NSString*)name
                             contentWorld:(WKContentWorld*)contentWorld
    __attribute__((availability(macos, introduced = 11.0)));
@end

#pragma clang assume_nonnull end
