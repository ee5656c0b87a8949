/*
 * Reads the server's RandR layout through the RAII handles of the header: the version and XWayland
 * checks, the current screen resources, one output's rectangle, the area all active CRTCs cover,
 * the root window's size and atom names. output_bounds chains resources, output info and CRTC
 * info, and each handle frees its reply when it leaves scope, including on early returns.
 */
#include "randr_query.hpp"

#include <algorithm>

namespace vantrel::platform::x11 {

bool has_randr_1_5(Display* display) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base)) return false;
    if (!XRRQueryVersion(display, &major, &minor)) return false;
    // Version 1.4 gives false and 2.0 gives true.
    return major > 1 || (major == 1 && minor >= 5);
}

bool is_xwayland(Display* display) {
    int opcode = 0, event = 0, error = 0;
    return XQueryExtension(display, "XWAYLAND", &opcode, &event, &error);
}

ScreenResources current_resources(Display* display, Window root) {
    return ScreenResources(XRRGetScreenResourcesCurrent(display, root));
}

std::optional<Rect> output_bounds(Display* display, Window root, RROutput output) {
    if (output == None) return std::nullopt;
    auto resources = current_resources(display, root);
    if (!resources) return std::nullopt;
    // The output must be among the current outputs before XRRGetOutputInfo is asked about it.
    bool known = std::find(resources->outputs, resources->outputs + resources->noutput, output) !=
                 resources->outputs + resources->noutput;
    if (!known) return std::nullopt;  // asking about a stranger XID would raise BadRROutput
    OutputInfo info(XRRGetOutputInfo(display, resources.get(), output));
    if (!info || info->crtc == None) return std::nullopt;
    CrtcInfo crtc(XRRGetCrtcInfo(display, resources.get(), info->crtc));
    // A CRTC with no mode or a zero size shows nothing, so the output counts as off.
    if (!crtc || crtc->mode == None || crtc->width == 0 || crtc->height == 0) return std::nullopt;
    return Rect{double(crtc->x), double(crtc->y), double(crtc->width), double(crtc->height)};
}

Extent active_extent(Display* display, XRRScreenResources* resources) {
    Extent extent;
    for (int i = 0; i < resources->ncrtc; ++i) {
        CrtcInfo crtc(XRRGetCrtcInfo(display, resources, resources->crtcs[i]));
        if (!crtc || crtc->mode == None) continue;
        // CRTCs at (0,0) 1920x1080 and (1920,0) 1280x1024 give 3200 x 1080.
        extent.width = std::max(extent.width, crtc->x + int(crtc->width));
        extent.height = std::max(extent.height, crtc->y + int(crtc->height));
    }
    return extent;
}

Extent root_size(Display* display, Window root) {
    Window root_return = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // A failed geometry request gives 0 x 0.
    if (!XGetGeometry(display, root, &root_return, &x, &y, &width, &height, &border, &depth)) return {};
    return {int(width), int(height)};
}

std::string atom_name(Display* display, Atom atom) {
    if (atom == None) return {};
    char* name = XGetAtomName(display, atom);
    if (!name) return {};
    std::string result(name);
    // Xlib's string is copied first, then released with XFree.
    XFree(name);
    return result;
}

}  // namespace vantrel::platform::x11
