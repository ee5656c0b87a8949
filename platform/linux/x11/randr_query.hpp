// Small RAII readers of the RandR layout shared by monitors, capture and bounds.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/geometry.hpp"

namespace vantrel::platform::x11 {

struct ResourcesFree {
    void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
struct OutputInfoFree {
    void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
};
struct CrtcInfoFree {
    void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};
struct MonitorsFree {
    void operator()(XRRMonitorInfo* m) const { XRRFreeMonitors(m); }
};
using ScreenResources = std::unique_ptr<XRRScreenResources, ResourcesFree>;
using OutputInfo = std::unique_ptr<XRROutputInfo, OutputInfoFree>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, CrtcInfoFree>;

// True when the server speaks RandR 1.5 or later (monitors).
bool has_randr_1_5(Display* display);

// True on XWayland, whose outputs and root window are the compositor's, not ours to change or read.
bool is_xwayland(Display* display);

// The current layout without asking drivers to probe connectors.
ScreenResources current_resources(Display* display, Window root);

// Where an output is shown: its CRTC's rectangle in root coordinates, or
// nothing when the output is unknown or switched off.
std::optional<Rect> output_bounds(Display* display, Window root, RROutput output);

// The size of the area every active CRTC covers (right and bottom edges), 0 x 0 when none is on.
struct Extent {
    int width = 0;
    int height = 0;
    bool operator==(const Extent&) const = default;
};
Extent active_extent(Display* display, XRRScreenResources* resources);

// The root window's current size straight from the server (Xlib's cached screen size lags behind RandR changes).
Extent root_size(Display* display, Window root);

// An atom's name, empty for None.
std::string atom_name(Display* display, Atom atom);

}  // namespace vantrel::platform::x11
