// One Xlib connection owned by one object: opened with a clear error text,
// X protocol errors trapped per connection instead of ending the process,
// and a lost server reported as a broken connection rather than an exit().
#pragma once

#include <X11/Xlib.h>

#include <expected>
#include <memory>
#include <string>

namespace vantrel::platform::x11 {

// The first protocol error seen on a connection since the last take_error().
struct XErrorInfo {
    int error_code = 0;
    int request_code = 0;
    int minor_code = 0;
    explicit operator bool() const { return error_code != 0; }
};

class XConnection {
public:
    // Opens the named display (empty: $DISPLAY). The error says which display failed.
    static std::expected<XConnection, std::string> open(const std::string& display_name);

    XConnection(XConnection&&) noexcept = default;
    XConnection& operator=(XConnection&&) noexcept = default;
    ~XConnection();

    Display* get() const { return display_.get(); }
    Window root() const { return DefaultRootWindow(display_.get()); }
    const std::string& name() const { return name_; }

    // True once the server went away; every later request is a no-op.
    bool broken() const;
    // Waits for every request sent so far and returns (and clears) the first error they caused.
    XErrorInfo sync();
    // Returns and clears the first error recorded, without a round trip.
    XErrorInfo take_error();

private:
    struct Closer {
        void operator()(Display* d) const;
    };
    XConnection(Display* display, std::string name) : display_(display), name_(std::move(name)) {}

    std::unique_ptr<Display, Closer> display_;
    std::string name_;
};

// The display name used when the caller passes none, for messages.
std::string describe_display_name(const std::string& display_name);

// A short text for an X error, e.g. "BadMatch (request 140.21)".
std::string describe(Display* display, const XErrorInfo& error);

// XGrabServer for a scope: other clients wait while the layout is read and changed.
class ServerGrab {
public:
    explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
    ~ServerGrab() {
        XUngrabServer(display_);
        XFlush(display_);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Display* display_;
};

}  // namespace vantrel::platform::x11
