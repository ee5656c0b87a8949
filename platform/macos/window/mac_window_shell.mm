#include "mac_window_shell.hpp"

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <boost/json.hpp>

#include <csignal>
#include <vector>

#import "asset_scheme_handler.h"
#import "command_bridge.h"
#import "navigation_delegate.h"
#include "bridge_script.hpp"
#include "command_worker.hpp"
#include "gunzip.hpp"

// Quit (the menu's, the Dock's, a logout's) ends the run as closing the
// window does: run() returns, the caller ends the session (tablets told, held
// buttons let go, the monitor removed) and the app goes by returning from
// main. Without a delegate, terminate: calls exit() at once, with the
// session's threads still running. NSTerminateLater tells the system (a
// logout among others) that the app is on its way out rather than refusing:
// no reply follows, since the process ends instead.
@interface VantrelAppDelegate : NSObject <NSApplicationDelegate>
- (instancetype)initWithQuit:(void (^)(void))quit;
@end

@implementation VantrelAppDelegate {
    void (^_quit)(void);
}

- (instancetype)initWithQuit:(void (^)(void))quit {
    if ((self = [super init])) _quit = quit;
    return self;
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
    (void)sender;
    // After terminate: has returned to the main loop, which then ends.
    dispatch_async(dispatch_get_main_queue(), _quit);
    return NSTerminateLater;
}

@end

namespace vantrel::macos_window {
namespace {

std::string json_string(std::string_view text) { return boost::json::serialize(boost::json::string(text)); }
NSString* ns(const std::string& text) { return [NSString stringWithUTF8String:text.c_str()]; }

// What outlives the window for events still queued on the main queue. Only
// the main thread reads or writes `view`.
struct Link {
    WKWebView* view = nil;
};

// The application menu: Quit (Command-Q) and the editing keys a text field of
// the page needs (cut, copy, paste, select all).
NSMenu* main_menu(NSString* title) {
    NSMenu* bar = [[NSMenu alloc] init];
    NSMenuItem* app_item = [bar addItemWithTitle:@"" action:nil keyEquivalent:@""];
    NSMenu* app_menu = [[NSMenu alloc] initWithTitle:title];
    [app_menu addItemWithTitle:[@"Quit " stringByAppendingString:title] action:@selector(terminate:) keyEquivalent:@"q"];
    app_item.submenu = app_menu;
    NSMenuItem* edit_item = [bar addItemWithTitle:@"" action:nil keyEquivalent:@""];
    NSMenu* edit_menu = [[NSMenu alloc] initWithTitle:@"Edit"];
    [edit_menu addItemWithTitle:@"Cut" action:@selector(cut:) keyEquivalent:@"x"];
    [edit_menu addItemWithTitle:@"Copy" action:@selector(copy:) keyEquivalent:@"c"];
    [edit_menu addItemWithTitle:@"Paste" action:@selector(paste:) keyEquivalent:@"v"];
    [edit_menu addItemWithTitle:@"Select All" action:@selector(selectAll:) keyEquivalent:@"a"];
    edit_item.submenu = edit_menu;
    return bar;
}

// Ends the main loop from the main queue: run() then returns to its caller.
void stop_main_loop() {
    [NSApp stop:nil];
    // stop: takes effect after the next event; post one so that happens now.
    NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                       location:NSZeroPoint
                                  modifierFlags:0
                                      timestamp:0
                                   windowNumber:0
                                        context:nil
                                        subtype:0
                                          data1:0
                                          data2:0];
    [NSApp postEvent:wake atStart:NO];
}

class MacWindowShell final : public platform::WindowShell {
public:
    std::expected<void, std::string> run(const platform::WindowConfig& config,
                                         platform::CommandHandler commands) override;

    void emit(std::string_view event, std::string_view json_payload) override {
        // Both texts travel as JS string literals; the page parses the payload.
        NSString* script = ns("window.__vantrelDeliver && window.__vantrelDeliver(" + json_string(event) + "," +
                              json_string(json_payload) + ");");
        auto link = link_;
        dispatch_async(dispatch_get_main_queue(), ^{
          if (link->view) [link->view evaluateJavaScript:script completionHandler:nil];
        });
    }

private:
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
};

std::expected<void, std::string> MacWindowShell::run(const platform::WindowConfig& config,
                                                     platform::CommandHandler commands) {
    PageAssets assets;
    for (const auto& [path, asset] : config.assets) {
        std::string bytes(asset.bytes);
        if (asset.gzip) {
            auto inflated = linux_gtk::gunzip(asset.bytes);
            if (!inflated) return std::unexpected("built-in asset " + path + ": " + inflated.error());
            bytes = std::move(*inflated);
        }
        assets.emplace(path, PageAsset{asset.content_type, std::move(bytes)});
    }
    if (!assets.contains(config.entry)) return std::unexpected("no built-in page " + config.entry);

    @autoreleasepool {
        [NSApplication sharedApplication];
        [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
        // NSApp holds its delegate weakly: this one lives as long as the run.
        VantrelAppDelegate* app_delegate __attribute__((objc_precise_lifetime)) =
            [[VantrelAppDelegate alloc] initWithQuit:^{
              stop_main_loop();
            }];
        NSApp.delegate = app_delegate;
        NSString* title = ns(config.title);
        NSApp.mainMenu = main_menu(title);

        linux_gtk::CommandWorker worker;
        WKWebViewConfiguration* web_config = [[WKWebViewConfiguration alloc] init];
        // Not persisted: the app stores nothing between runs.
        web_config.websiteDataStore = [WKWebsiteDataStore nonPersistentDataStore];
        VantrelAssetSchemeHandler* scheme = [[VantrelAssetSchemeHandler alloc] initWithAssets:&assets];
        [web_config setURLSchemeHandler:scheme forURLScheme:@"vantrel"];

        WKUserContentController* content = web_config.userContentController;
        const std::string page_bridge = std::string(linux_gtk::bridge_script) + "(" + json_string(config.host_system) + ");";
        [content addUserScript:[[WKUserScript alloc] initWithSource:ns(page_bridge)
                                                      injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                                   forMainFrameOnly:YES]];
        VantrelCommandBridge* bridge = [[VantrelCommandBridge alloc] initWithCommands:std::move(commands)
                                                                               worker:&worker];
        [content addScriptMessageHandlerWithReply:bridge contentWorld:WKContentWorld.pageWorld name:@"vantrel"];

        const NSRect frame = NSMakeRect(0, 0, config.width, config.height);
        WKWebView* view = [[WKWebView alloc] initWithFrame:frame configuration:web_config];
        // The web view holds its navigation delegate weakly, and ARC may let a
        // local go right after its last use: this one must live as long as the
        // window, or the page could be navigated anywhere.
        VantrelNavigationDelegate* navigation __attribute__((objc_precise_lifetime)) =
            [[VantrelNavigationDelegate alloc] init];
        view.navigationDelegate = navigation;

        NSWindowStyleMask style =
            NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable;
        if (config.resizable) style |= NSWindowStyleMaskResizable;
        NSWindow* window = [[NSWindow alloc] initWithContentRect:frame
                                                       styleMask:style
                                                         backing:NSBackingStoreBuffered
                                                           defer:NO];
        window.title = title;
        window.releasedWhenClosed = NO;
        window.contentView = view;
        [window center];

        // Closing the window ends the run like the GTK shell's: run() returns.
        id closing = [[NSNotificationCenter defaultCenter] addObserverForName:NSWindowWillCloseNotification
                                                                       object:window
                                                                        queue:[NSOperationQueue mainQueue]
                                                                   usingBlock:^(NSNotification* note) {
                                                                     (void)note;
                                                                     stop_main_loop();
                                                                   }];
        // A signal (Ctrl+C in the terminal, a logout) ends it the same way, so
        // the caller releases the session: a virtual display or a muted output
        // must not outlive the process's orderly end.
        std::vector<dispatch_source_t> signal_sources;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(sig, SIG_IGN);
            dispatch_source_t source =
                dispatch_source_create(DISPATCH_SOURCE_TYPE_SIGNAL, sig, 0, dispatch_get_main_queue());
            dispatch_source_set_event_handler(source, ^{
              stop_main_loop();
            });
            dispatch_resume(source);
            signal_sources.push_back(source);
        }

        link_->view = view;
        NSURL* entry = [NSURL URLWithString:ns("vantrel://app/" + config.entry)];
        [view loadRequest:[NSURLRequest requestWithURL:entry]];
        [window makeKeyAndOrderFront:nil];
        [NSApp activate];
        [NSApp run];

        NSApp.delegate = nil;
        link_->view = nil;
        for (dispatch_source_t source : signal_sources) dispatch_source_cancel(source);
        [[NSNotificationCenter defaultCenter] removeObserver:closing];
        [content removeScriptMessageHandlerForName:@"vantrel" contentWorld:WKContentWorld.pageWorld];
        [window orderOut:nil];
        // The worker finishes a running command before run() returns; queued
        // ones are dropped, each answered with an error on the main queue.
    }
    return {};
}

}  // namespace

std::shared_ptr<platform::WindowShell> make_mac_window_shell() { return std::make_shared<MacWindowShell>(); }

}  // namespace vantrel::macos_window
