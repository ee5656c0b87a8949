// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the settings a web view is made with.
#pragma once

#import <WebKit/WKURLSchemeHandler.h>
#import <WebKit/WKUserContentController.h>
#import <WebKit/WKWebsiteDataStore.h>

#pragma clang assume_nonnull begin

@interface WKWebViewConfiguration : NSObject <NSSecureCoding, NSCopying>
@property (nonatomic, strong) WKWebsiteDataStore* websiteDataStore;
@property (nonatomic, strong) WKUserContentController* userContentController;
// Scheme names are case sensitive; WebKit's own schemes cannot be taken over.
- (void)setURLSchemeHandler:(nullable id<WKURLSchemeHandler>)urlSchemeHandler forURLScheme:(NSString*)urlScheme;
- (nullable id<WKURLSchemeHandler>)urlSchemeHandlerForURLScheme:(NSString*)urlScheme;
@end

#pragma clang assume_nonnull end
