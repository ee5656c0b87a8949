// Serves the built-in page's assets to the window's web view under the private
// "vantrel" scheme; anything else is answered "not found".
#pragma once

#import <WebKit/WebKit.h>

#include <map>
#include <string>

namespace vantrel::macos_window {
struct PageAsset {
    std::string content_type;
    std::string bytes;  // inflated
};
using PageAssets = std::map<std::string, PageAsset, std::less<>>;
}  // namespace vantrel::macos_window

@interface VantrelAssetSchemeHandler : NSObject <WKURLSchemeHandler>
// The assets stay owned by the caller and outlive the web view.
- (instancetype)initWithAssets:(const vantrel::macos_window::PageAssets*)assets;
@end
