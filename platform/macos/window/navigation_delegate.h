// Keeps the window on the built-in page: navigation anywhere else and new
// windows are refused.
#pragma once

#import <WebKit/WebKit.h>

@interface VantrelNavigationDelegate : NSObject <WKNavigationDelegate>
@end
