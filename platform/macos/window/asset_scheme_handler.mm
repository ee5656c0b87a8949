#import "asset_scheme_handler.h"

@implementation VantrelAssetSchemeHandler {
    const vantrel::macos_window::PageAssets* _assets;
}

- (instancetype)initWithAssets:(const vantrel::macos_window::PageAssets*)assets {
    if ((self = [super init])) _assets = assets;
    return self;
}

- (void)webView:(WKWebView*)__unused webView startURLSchemeTask:(id<WKURLSchemeTask>)task {
    NSURL* url = task.request.URL;
    // Only vantrel://app/<path>; the path names the asset, without query or fragment.
    const std::string host = url.host ? std::string(url.host.UTF8String) : std::string();
    std::string path = url.path ? std::string(url.path.UTF8String) : std::string();
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    const auto found = host == "app" ? _assets->find(path) : _assets->end();
    if (found == _assets->end()) {
        [task didFailWithError:[NSError errorWithDomain:NSURLErrorDomain code:NSURLErrorFileDoesNotExist userInfo:nil]];
        return;
    }
    const auto& asset = found->second;
    NSDictionary* headers = @{
        @"Content-Type" : [NSString stringWithUTF8String:asset.content_type.c_str()],
        @"Content-Length" : [NSString stringWithFormat:@"%zu", asset.bytes.size()],
    };
    NSHTTPURLResponse* response = [[NSHTTPURLResponse alloc] initWithURL:url
                                                              statusCode:200
                                                             HTTPVersion:@"HTTP/1.1"
                                                            headerFields:headers];
    [task didReceiveResponse:response];
    [task didReceiveData:[NSData dataWithBytes:asset.bytes.data() length:asset.bytes.size()]];
    [task didFinish];
}

- (void)webView:(WKWebView*)__unused webView stopURLSchemeTask:(id<WKURLSchemeTask>)__unused task {
    // Every task is finished within start: nothing runs on to stop.
}

@end
