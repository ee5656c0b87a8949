#include "x_connection.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel::platform::x11 {
namespace {

// Xlib's error handlers are process-wide; other code in the process (the
// desktop window's toolkit) may own connections too. Errors on our
// connections are recorded per connection, everything else goes to whichever
// handler was installed before ours.
struct ConnectionState {
    XErrorInfo first_error;
    bool broken = false;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<Display*, ConnectionState> connections;
    XErrorHandler previous_error = nullptr;
    XIOErrorHandler previous_io_error = nullptr;
    // Connections whose server went away: Xlib can hang closing them, so they
    // are kept (their socket closed) instead of freed.
    std::vector<Display*> lost;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every static destructor that might close a display
    return *r;
}

int on_error(Display* display, XErrorEvent* event) {
    auto& r = registry();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.connections.find(display);
        if (it != r.connections.end()) {
            if (!it->second.first_error)
                it->second.first_error = {event->error_code, event->request_code, event->minor_code};
            return 0;
        }
        previous = r.previous_error;
    }
    return previous ? previous(display, event) : 0;
}

void mark_broken(Display* display) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.connections.find(display); it != r.connections.end()) it->second.broken = true;
}

bool is_ours(Display* display) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.connections.contains(display);
}

int on_io_error(Display* display) {
    if (is_ours(display)) {
        // Returning hands control to the connection's exit handler below,
        // which returns too: the connection stays dead, the process lives.
        mark_broken(display);
        return 0;
    }
    XIOErrorHandler previous = nullptr;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        previous = r.previous_io_error;
    }
    if (previous) return previous(display);
    std::exit(1);  // what Xlib itself does for a connection that is not ours
}

void on_io_error_exit(Display* display, void*) { mark_broken(display); }

void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& r = registry();
        r.previous_error = XSetErrorHandler(on_error);
        r.previous_io_error = XSetIOErrorHandler(on_io_error);
    });
}

}  // namespace

std::string describe_display_name(const std::string& display_name) {
    if (!display_name.empty()) return display_name;
    const char* env = std::getenv("DISPLAY");
    return env && *env ? std::string(env) : std::string();
}

std::expected<XConnection, std::string> XConnection::open(const std::string& display_name) {
    install_handlers();
    std::string name = describe_display_name(display_name);
    if (name.empty()) return std::unexpected(std::string("cannot open X display: DISPLAY is not set"));
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return std::unexpected("cannot open X display " + name);
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.connections[display] = {};
    }
    XSetIOErrorExitHandler(display, on_io_error_exit, nullptr);
    return XConnection(display, std::move(name));
}

void XConnection::Closer::operator()(Display* display) const {
    // Errors of pending requests still reach our record; the entry goes before
    // the pointer is freed so that a connection opened later at the same
    // address starts clean.
    bool broken = false;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        broken = r.connections[display].broken;
    }
    if (!broken) XSync(display, False);
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.connections.erase(display);
        if (broken) {
            r.lost.push_back(display);
            close(ConnectionNumber(display));
            return;
        }
    }
    XCloseDisplay(display);
}

XConnection::~XConnection() = default;

bool XConnection::broken() const {
    if (!display_) return true;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.connections.find(display_.get());
    return it == r.connections.end() || it->second.broken;
}

XErrorInfo XConnection::take_error() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.connections.find(display_.get());
    if (it == r.connections.end()) return {};
    return std::exchange(it->second.first_error, {});
}

XErrorInfo XConnection::sync() {
    XSync(display_.get(), False);
    auto error = take_error();
    if (!error && broken()) error.error_code = -1;
    return error;
}

std::string describe(Display* display, const XErrorInfo& error) {
    if (error.error_code < 0) return "the X server closed the connection";
    char text[128] = {};
    XGetErrorText(display, error.error_code, text, sizeof text);
    return std::string(text) + " (request " + std::to_string(error.request_code) + "." +
           std::to_string(error.minor_code) + ")";
}

}  // namespace vantrel::platform::x11
