// The page's command bridge: the page posts [name, args] as JSON text and its
// promise settles with the envelope {"ok", "result"} or {"ok", "error"}.
// Commands run one after another off the main thread, so a connect that waits
// never freezes the window; the answer goes back on the main thread.
#pragma once

#import <WebKit/WebKit.h>

#include "platform/window_shell.hpp"

namespace vantrel::linux_gtk {
class CommandWorker;
}

@interface VantrelCommandBridge : NSObject <WKScriptMessageHandlerWithReply>
// The worker stays owned by the caller and outlives the web view.
- (instancetype)initWithCommands:(vantrel::platform::CommandHandler)commands
                          worker:(vantrel::linux_gtk::CommandWorker*)worker;
@end
