/*
 * Decides whether an X display can serve capture and input, and answers output bounds through one
 * lazily opened connection guarded by mutex_. connection() replaces a connection the server
 * dropped and drains queued events before each use. unavailable_reason and display_bounds both
 * take the lock and then go through it. Capturers are opened by display name, so each gets its own
 * connection.
 */
#include "x11_screen.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "randr_query.hpp"

namespace vantrel::platform::x11 {

// The checks run in order: not XWayland, then XTEST, then RandR 1.5, then the default visual's
// pixel layout; the first failure's text is returned.
std::optional<std::string> capture_unavailable_reason(XConnection& connection) {
    Display* display = connection.get();
    const std::string& name = connection.name();
    if (is_xwayland(display))
        return "the X server " + name + " is XWayland (a Wayland session): an Xorg session is needed";
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
        return "the X server " + name + " lacks the XTEST extension (input)";
    if (!has_randr_1_5(display)) return "the X server " + name + " lacks RandR 1.5 (monitors)";
    int screen = DefaultScreen(display);
    XVisualInfo want{};
    want.visualid = XVisualIDFromVisual(DefaultVisual(display, screen));
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &want, &count);
    // Only TrueColor with red in bits 16–23, green in 8–15, blue in 0–7 and
    // least-significant-byte-first image order passes, so a 32-bit pixel lies in memory as blue,
    // green, red, then a spare byte.
    bool bgrx = info && count > 0 && info->c_class == TrueColor && info->red_mask == 0xFF0000 &&
                info->green_mask == 0xFF00 && info->blue_mask == 0xFF && ImageByteOrder(display) == LSBFirst;
    if (info) XFree(info);
    if (!bgrx) return "the X server " + name + " does not use 24-bit true colour pixels";
    return std::nullopt;
}

std::expected<Display*, std::string> X11Screen::connection() {
    // Resetting a broken connection makes the next lines open a fresh one instead of sending to a
    // dead socket.
    if (connection_ && connection_->broken()) connection_.reset();
    if (!connection_) {
        auto opened = XConnection::open(display_name_);
        if (!opened) return std::unexpected(opened.error());
        connection_ = std::move(*opened);
    }
    Display* display = connection_->get();
    while (XPending(display)) {  // keyboard mapping notices arrive unasked; nothing here needs them
        XEvent event;
        XNextEvent(display, &event);
    }
    return display;
}

std::optional<std::string> X11Screen::unavailable_reason() {
    std::lock_guard lock(mutex_);
    auto display = connection();
    if (!display) return display.error();
    // Dereferencing connection_ relies on connection() having just succeeded, which always leaves
    // it set.
    return capture_unavailable_reason(*connection_);
}

std::expected<void, std::string> X11Screen::check_capture_access() {
    if (auto reason = unavailable_reason()) return std::unexpected(*reason);
    return {};
}

std::unique_ptr<DisplayCapturer> X11Screen::open_capturer(std::uint32_t display_id) {
    return open_x11_capturer(display_name_, display_id, CaptureMethod::shared_memory);
}

std::optional<Rect> X11Screen::display_bounds(std::uint32_t display_id) {
    std::lock_guard lock(mutex_);
    auto display = connection();
    if (!display) return std::nullopt;
    return output_bounds(*display, connection_->root(), RROutput(display_id));
}

}  // namespace vantrel::platform::x11
