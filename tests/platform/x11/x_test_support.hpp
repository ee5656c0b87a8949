// Helpers for tests on the fixture's X server: its display name, a window of
// the test's own (override-redirect, no window manager runs) that records what
// reaches it, and direct RandR reads to compare the backend against.
#pragma once

// GoogleTest first: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/stop.hpp"

namespace vantrel::x11_test {

// The display the fixture started, from the file named by VANTREL_X_DISPLAY_FILE.
inline std::string fixture_display() {
    const char* path = std::getenv("VANTREL_X_DISPLAY_FILE");
    if (!path) throw std::runtime_error("VANTREL_X_DISPLAY_FILE is not set: run through ctest (fixture xorg)");
    std::ifstream in(path);
    std::string name;
    if (!(in >> name) || name.empty())
        throw std::runtime_error(std::string("no X display recorded in ") + path + ": the Xorg fixture did not start");
    return name;
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

inline DisplayPtr open_fixture_display() {
    DisplayPtr d(XOpenDisplay(fixture_display().c_str()));
    if (!d) throw std::runtime_error("cannot open the fixture's X display " + fixture_display());
    return d;
}

// Polls until the predicate holds or a generous timeout passes (never a timing assertion).
inline bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ok();
}

struct RecordedEvent {
    int type = 0;
    int x = 0, y = 0;            // window-relative
    int x_root = 0, y_root = 0;  // global
    unsigned state = 0;
    unsigned button = 0;         // the button, or the keycode of a key event
    KeySym keysym = NoSymbol;    // translated when the event arrived, with the keymap of that moment
};

// An override-redirect window filled with one colour, on its own connection,
// whose events a thread records as they arrive.
class TestWindow {
public:
    TestWindow(int x, int y, int width, int height, unsigned long rgb) : display_(open_fixture_display()) {
        Display* d = display_.get();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;  // 24-bit true colour: the pixel value is 0xRRGGBB
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                                KeyReleaseMask | ExposureMask | StructureNotifyMask;
        window_ = XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                &attributes);
        XMapRaised(d, window_);
        XEvent event;
        do XWindowEvent(d, window_, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        XSetInputFocus(d, window_, RevertToPointerRoot, CurrentTime);
        // Xlib sets up its keyboard extension on the first translation and asks
        // for keymap notices then; done here, before any key is typed, so that no
        // keymap change can slip in before the request has left.
        XKeyEvent probe{};
        probe.type = KeyPress;
        probe.display = d;
        probe.keycode = 38;
        char text[8];
        KeySym keysym = NoSymbol;
        XLookupString(&probe, text, sizeof text, &keysym, nullptr);
        XSync(d, False);
        pump_ = StoppableThread([this](StopToken stop) { run(stop); });
    }
    ~TestWindow() {
        pump_.request_stop();
        pump_.join();
        XDestroyWindow(display_.get(), window_);
        XSync(display_.get(), False);
    }

    std::vector<RecordedEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<RecordedEvent> events_of(std::initializer_list<int> types) {
        std::vector<RecordedEvent> out;
        for (auto& e : events())
            for (int t : types)
                if (e.type == t) out.push_back(e);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    Window id() const { return window_; }

private:
    void run(StopToken stop) {
        Display* d = display_.get();
        while (!stop.stop_requested()) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            if (!XPending(d)) poll(&fd, 1, 20);
            while (XPending(d)) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == MappingNotify) {
                    XRefreshKeyboardMapping(&event.xmapping);
                    continue;
                }
                RecordedEvent r;
                r.type = event.type;
                switch (event.type) {
                    case ButtonPress:
                    case ButtonRelease:
                        r = {event.type, event.xbutton.x, event.xbutton.y, event.xbutton.x_root,
                             event.xbutton.y_root, event.xbutton.state, event.xbutton.button, NoSymbol};
                        break;
                    case MotionNotify:
                        r = {event.type, event.xmotion.x, event.xmotion.y, event.xmotion.x_root,
                             event.xmotion.y_root, event.xmotion.state, 0, NoSymbol};
                        break;
                    case KeyPress:
                    case KeyRelease: {
                        char text[16];
                        KeySym keysym = NoSymbol;
                        XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
                        r = {event.type, 0, 0, 0, 0, event.xkey.state, event.xkey.keycode, keysym};
                        break;
                    }
                    default: continue;
                }
                std::lock_guard lock(mutex_);
                events_.push_back(r);
            }
        }
    }

    DisplayPtr display_;
    Window window_ = None;
    std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    StoppableThread pump_;
};

// What RandR itself says, read on a separate connection.
struct MonitorSeen {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0, mwidth = 0, mheight = 0;
    std::vector<RROutput> outputs;
};

inline std::vector<MonitorSeen> monitors(Display* d) {
    std::vector<MonitorSeen> out;
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(d, DefaultRootWindow(d), False, &count);
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(d, list[i].name);
        out.push_back({name ? name : "", list[i].x, list[i].y, list[i].width, list[i].height, list[i].mwidth,
                       list[i].mheight, std::vector<RROutput>(list[i].outputs, list[i].outputs + list[i].noutput)});
        if (name) XFree(name);
    }
    if (list) XRRFreeMonitors(list);
    return out;
}

inline std::pair<int, int> screen_size(Display* d) {
    Window root;
    int x, y;
    unsigned w = 0, h = 0, b, depth;
    XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &w, &h, &b, &depth);
    return {int(w), int(h)};
}

// Names of every mode the server knows (a released monitor must leave none of ours).
inline std::vector<std::string> mode_names(Display* d) {
    std::vector<std::string> out;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
    for (int i = 0; i < res->nmode; ++i) out.emplace_back(res->modes[i].name, res->modes[i].nameLength);
    XRRFreeScreenResources(res);
    return out;
}

inline std::pair<int, int> pointer(Display* d) {
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

}  // namespace vantrel::x11_test
