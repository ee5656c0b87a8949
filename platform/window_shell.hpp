// The desktop window: a native window whose content is the built-in control
// panel page, a command bridge from the page and events to it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "event_sink.hpp"

namespace vantrel::platform {

struct WindowConfig {
    std::string app_id;         // "com.talmek.vantrel": matches the window to its desktop entry and icon
    std::string title;          // "Vantrel"
    int width = 0;              // logical pixels
    int height = 0;
    bool resizable = false;
    std::string entry;          // asset path of the page, e.g. "index.html"
    // Built-in page assets by path: content type and (possibly compressed) bytes.
    struct Asset {
        std::string content_type;
        std::string_view bytes;
        bool gzip = false;
    };
    std::map<std::string, Asset, std::less<>> assets;
    // The system the page runs on ("macos", "linux"), given to its script as
    // window.__vantrel.system: the panel words its hints by it.
    std::string host_system = "macos";
};

// A command from the page: its name and its JSON argument object as text.
// Returns the JSON result text, or an error text that rejects the page's promise.
using CommandHandler = std::function<std::expected<std::string, std::string>(std::string_view name,
                                                                             std::string_view json_args)>;

class WindowShell : public EventSink {
public:
    // Opens the window and runs the main loop on the calling thread until the
    // user quits; returns an error text when the window cannot be built.
    virtual std::expected<void, std::string> run(const WindowConfig& config, CommandHandler commands) = 0;
};

}  // namespace vantrel::platform
