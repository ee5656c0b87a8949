#import "command_bridge.h"

#include <boost/json.hpp>

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "command_worker.hpp"
#include "platform/macos/command_guard.hpp"

namespace {

std::string json_string(std::string_view text) { return boost::json::serialize(boost::json::string(text)); }

std::string envelope(const std::expected<std::string, std::string>& result) {
    if (result) return "{\"ok\":true,\"result\":" + *result + "}";
    return "{\"ok\":false,\"error\":" + json_string(result.error()) + "}";
}

// A malformed message is the page's fault and is answered without reaching any command.
std::expected<std::pair<std::string, std::string>, std::string> read_message(id body) {
    if (![body isKindOfClass:[NSString class]]) return std::unexpected(std::string("malformed bridge message"));
    boost::system::error_code ec;
    auto parsed = boost::json::parse(std::string([(NSString*)body UTF8String]), ec);
    if (ec || !parsed.is_array() || parsed.as_array().size() != 2 || !parsed.as_array()[0].is_string())
        return std::unexpected(std::string("malformed bridge message"));
    auto& array = parsed.as_array();
    return std::pair{std::string(array[0].as_string()), boost::json::serialize(array[1])};
}

NSString* ns(const std::string& text) { return [NSString stringWithUTF8String:text.c_str()]; }

std::string utf8(NSString* text) {
    const char* bytes = text ? [text UTF8String] : nullptr;
    return bytes ? bytes : "";
}

// One command's answer, given once on the main queue. A command the worker
// drops at shutdown answers as it goes: the page's promise settles, and
// WebKit wants every reply handler called.
class Reply {
public:
    using Handler = void (^)(id _Nullable reply, NSString* _Nullable errorMessage);
    explicit Reply(Handler handler) : handler_(handler) {}
    ~Reply() {
        if (handler_) give(std::unexpected(std::string("the app is closing")));
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    void give(const std::expected<std::string, std::string>& result) {
        Handler handler = handler_;
        handler_ = nil;
        NSString* answer = ns(envelope(result));
        dispatch_async(dispatch_get_main_queue(), ^{
          handler(answer, nil);
        });
    }

private:
    Handler handler_;
};

}  // namespace

@implementation VantrelCommandBridge {
    vantrel::platform::CommandHandler _commands;
    vantrel::linux_gtk::CommandWorker* _worker;
}

- (instancetype)initWithCommands:(vantrel::platform::CommandHandler)commands
                          worker:(vantrel::linux_gtk::CommandWorker*)worker {
    if ((self = [super init])) {
        _commands = std::move(commands);
        _worker = worker;
    }
    return self;
}

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id _Nullable reply, NSString* _Nullable errorMessage))replyHandler {
    auto request = read_message(message.body);
    if (!request) {
        replyHandler(ns(envelope(std::unexpected(request.error()))), nil);
        return;
    }
    auto commands = _commands;
    auto reply = std::make_shared<Reply>(replyHandler);
    _worker->post([commands, request = std::move(*request), reply] {
        std::expected<std::string, std::string> result = std::unexpected(std::string());
        // The runtime table turns what its messages raise into C++ exceptions
        // (answer_command takes those); this takes what the AppKit and
        // ScreenCaptureKit code raises directly.
        @try {
            result = vantrel::platform::macos::answer_command(commands, request.first, request.second);
        } @catch (NSException* exception) {
            result = std::unexpected(request.first + " failed: " + utf8(exception.name) + ": " +
                                     utf8(exception.reason));
        }
        reply->give(result);
    });
}

@end
