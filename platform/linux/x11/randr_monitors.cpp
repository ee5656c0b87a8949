/*
 * Makes virtual monitors on an Xorg server with RandR 1.5 by lighting a disconnected output: a
 * custom mode, a larger root window, a CRTC showing the output and a named RandR monitor, then a
 * root property naming this process as owner. create serialises under mutex_, opens or reopens the
 * connection, and place does the work inside a server grab, syncing after each request so an X
 * error makes take_down undo what was done. RandrMonitor wraps the capturers and input it hands
 * out so they go dead once it is destroyed, and its destructor calls release. recover_abandoned
 * takes down monitors whose recorded owner has ended.
 */
#include "randr_monitors.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <X11/Xatom.h>

#include "platform/linux/common/process_owner.hpp"
#include "randr_query.hpp"

namespace vantrel::platform::x11 {
namespace {

// Input on one output: its points become root-window points at the output's
// place as it is when the event comes. Once the output shows nothing or the
// monitor is gone, events are dropped (X11's keyboard and wheel are the whole
// desktop's), but a release still lets go of its button or key. The output
// may serve a later monitor: what this one handed out stays dead.
class RandrMonitorInput final : public Events {
public:
    RandrMonitorInput(std::shared_ptr<X11Screen> screen, std::shared_ptr<X11Events> events, RROutput output)
        : screen_(std::move(screen)), events_(std::move(events)), output_(output) {}

    // Bounds are looked up for every event, so a point follows the output wherever it sits now: an
    // output at x=1920 turns local (10,20) into root (1930,20). Once gone, only button releases
    // pass, through post_mouse_in_place, so a held button is not left down.
    void post_mouse(MouseAction action, Point local) override {
        if (auto bounds = bounds_while_here())
            return events_->post_mouse(action, Point{bounds->x + local.x, bounds->y + local.y});
        if (action == MouseAction::left_up || action == MouseAction::right_up) events_->post_mouse_in_place(action);
    }
    void post_scroll(std::int32_t dx, std::int32_t dy) override {
        if (bounds_while_here()) events_->post_scroll(dx, dy);
    }
    // A key release always passes, so a key held when the output went dark is still let go.
    void post_key(NamedKey key, bool down) override {
        if (!down || bounds_while_here()) events_->post_key(key, down);
    }
    void post_text(std::u16string_view text, StopToken stop) override {
        if (bounds_while_here()) events_->post_text(text, stop);
    }
    void gone() { gone_ = true; }

private:
    // Nothing once gone_ is set; otherwise the output's current bounds, which display_bounds
    // leaves empty while the output shows nothing.
    std::optional<Rect> bounds_while_here() const {
        if (gone_) return std::nullopt;
        return screen_->display_bounds(std::uint32_t(output_));
    }

    std::shared_ptr<X11Screen> screen_;
    std::shared_ptr<X11Events> events_;
    RROutput output_;
    std::atomic<bool> gone_{false};
};

// The output's capturer until the monitor goes; nothing after, whatever the output shows then.
class RandrMonitorCapturer final : public DisplayCapturer {
public:
    // gone_ is the monitor's own flag, set in its destructor, so a capturer outliving the monitor
    // stops giving pictures.
    RandrMonitorCapturer(std::unique_ptr<DisplayCapturer> capturer, std::shared_ptr<const std::atomic<bool>> gone)
        : capturer_(std::move(capturer)), gone_(std::move(gone)) {}
    std::optional<ImageView> capture() override { return *gone_ ? std::nullopt : capturer_->capture(); }
    std::optional<Point> pointer() override { return *gone_ ? std::nullopt : capturer_->pointer(); }
    // Damage, frame rate and ended pass through even after the monitor is gone.
    std::optional<std::vector<PixelRect>> damage() override { return capturer_->damage(); }
    std::shared_ptr<const PointerShape> pointer_shape() override {
        return *gone_ ? nullptr : capturer_->pointer_shape();
    }
    void set_frame_rate(std::uint32_t frames_per_second) override { capturer_->set_frame_rate(frames_per_second); }
    bool ended() override { return capturer_->ended(); }

private:
    std::unique_ptr<DisplayCapturer> capturer_;
    std::shared_ptr<const std::atomic<bool>> gone_;
};

class RandrMonitor final : public VirtualMonitor {
public:
    // input_ is built from owner_ after the move; this works because owner_ is declared first and
    // so initialised first.
    RandrMonitor(std::shared_ptr<RandrMonitors> owner, PlacedMonitor placed, PixelSize size)
        : owner_(std::move(owner)), placed_(placed), size_(size),
          input_(std::make_shared<RandrMonitorInput>(owner_->screen(), owner_->events(), placed.output)) {}
    // Capturers and input are made dead before release takes the output down, so none of them use
    // an output another monitor may get next.
    ~RandrMonitor() override {
        *gone_ = true;
        input_->gone();
        owner_->release(placed_);
    }
    // The RandR output id is the key the screen's open_capturer and display_bounds take.
    std::uint32_t display_id() const override { return std::uint32_t(placed_.output); }
    PixelSize size() const override { return size_; }
    double scale() const override { return 1; }  // X11 has no points apart from pixels
    std::unique_ptr<DisplayCapturer> open_capturer() override {
        auto capturer = owner_->screen()->open_capturer(std::uint32_t(placed_.output));
        if (!capturer) return nullptr;
        return std::make_unique<RandrMonitorCapturer>(std::move(capturer), gone_);
    }
    std::shared_ptr<Events> input() override { return input_; }

private:
    std::shared_ptr<RandrMonitors> owner_;
    PlacedMonitor placed_;
    PixelSize size_;
    std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<RandrMonitorInput> input_;
};

// A mode of width x height at 60 Hz with reduced blanking, as CVT-RB would give.
RRMode create_mode(Display* display, Window root, const std::string& name, int width, int height) {
    // For 1920x1080: hSyncStart 1968, hSyncEnd 2000, hTotal 2080, vSyncStart 1083, vSyncEnd 1089,
    // vTotal 1080+max(23,36)=1116, dot clock 2080*1116*60 = 139,276,800 Hz. Returns None when the
    // mode info cannot be allocated.
    XRRModeInfo* info = XRRAllocModeInfo(name.c_str(), int(name.size()));
    if (!info) return None;
    info->width = unsigned(width);
    info->height = unsigned(height);
    info->hSyncStart = unsigned(width + 48);
    info->hSyncEnd = unsigned(width + 80);
    info->hTotal = unsigned(width + 160);
    info->vSyncStart = unsigned(height + 3);
    info->vSyncEnd = unsigned(height + 9);
    info->vTotal = unsigned(height + std::max(23, height / 30));
    info->dotClock = (unsigned long)info->hTotal * info->vTotal * 60;
    info->modeFlags = RR_HSyncPositive | RR_VSyncNegative;
    RRMode mode = XRRCreateMode(display, root, info);
    XRRFreeModeInfo(info);
    return mode;
}

// A mode left by a process that ended without releasing its monitor would
// block the name; it belongs to a free output, so nothing uses it.
void drop_stale_mode(Display* display, XRRScreenResources* resources, RROutput output, const std::string& name) {
    // Every mode of that name is removed from the output and destroyed; an error here shows only
    // at the next sync in place.
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        if (std::string(mode.name, mode.nameLength) != name) continue;
        XRRDeleteOutputMode(display, output, mode.id);
        XRRDestroyMode(display, mode.id);
    }
}

// "Vantrel", or "Vantrel 2", "Vantrel 3" ... while monitors of the lower names exist:
// RandR keys monitors by name, so a second one of the same name would replace the first.
std::string free_monitor_name(Display* display, Window root) {
    // With "Vantrel" and "Vantrel 2" taken this returns "Vantrel 3".
    std::set<std::string> taken;
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, False, &count)) {
        for (int i = 0; i < count; ++i) taken.insert(atom_name(display, monitors[i].name));
        XRRFreeMonitors(monitors);
    }
    std::string name = "Vantrel";
    for (int n = 2; taken.contains(name); ++n) name = "Vantrel " + std::to_string(n);
    return name;
}

struct FreeOutput {
    RROutput output = None;
    RRCrtc crtc = None;
    std::string name;
};

// A disconnected output (nothing to light up) whose possible CRTCs include one no output uses.
std::optional<FreeOutput> find_free_output(Display* display, XRRScreenResources* resources) {
    // A CRTC counts as busy when it has a mode, any output, or its info cannot be read.
    std::set<RRCrtc> busy;
    for (int i = 0; i < resources->ncrtc; ++i) {
        CrtcInfo crtc(XRRGetCrtcInfo(display, resources, resources->crtcs[i]));
        if (!crtc || crtc->mode != None || crtc->noutput > 0) busy.insert(resources->crtcs[i]);
    }
    for (int i = 0; i < resources->noutput; ++i) {
        OutputInfo info(XRRGetOutputInfo(display, resources, resources->outputs[i]));
        // Only disconnected outputs with no CRTC qualify; the first with a free possible CRTC is
        // taken, in the server's order.
        if (!info || info->connection != RR_Disconnected || info->crtc != None) continue;
        for (int c = 0; c < info->ncrtc; ++c) {
            if (busy.contains(info->crtcs[c])) continue;
            return FreeOutput{resources->outputs[i], info->crtcs[c], std::string(info->name, info->nameLen)};
        }
    }
    return std::nullopt;
}

// Who holds the monitor on an output: a root window property per output whose
// value is the owner (process_owner.hpp). It lets a later run take down what a
// killed run left: a monitor nothing draws to that keeps the desktop wider.
Atom owner_atom(Display* display, const std::string& output_name, bool create) {
    // With create false the atom is only looked up, giving None for an output name never marked,
    // so readers skip it without making atoms.
    return XInternAtom(display, ("_VANTREL_MONITOR_" + output_name).c_str(), create ? False : True);
}

// Reads up to 256 32-bit units, 1024 bytes; a missing property or one of another type gives an
// empty string.
std::string read_owner(Display* display, Window root, Atom atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string owner;
    if (XGetWindowProperty(display, root, atom, 0, 256, False, XA_STRING, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_STRING && format == 8 && data) {
        owner.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return owner;
}

std::string output_name(Display* display, XRRScreenResources* resources, RROutput output) {
    OutputInfo info(XRRGetOutputInfo(display, resources, output));
    return info ? std::string(info->name, info->nameLen) : std::string();
}

// Keeps Xlib's view of the screen (its physical size) current.
void process_screen_changes(Display* display) {
    // XSync makes the server's pending events arrive; XRRUpdateConfiguration then refreshes Xlib's
    // cached screen sizes, which DisplayWidth and DisplayWidthMM read.
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        XRRUpdateConfiguration(&event);
    }
}

}  // namespace

// Returns the open display, reopening it when the old one broke.
std::expected<Display*, std::string> RandrMonitors::connection() {
    if (connection_ && connection_->broken()) {
        connection_.reset();
        // A new server holds none of the monitors counted, so base_size_ will be taken afresh on
        // the next place.
        live_ = 0;  // the server that held them is gone
    }
    if (!connection_) {
        auto opened = XConnection::open(display_name_);
        if (!opened) return std::unexpected(opened.error());
        Display* display = opened->get();
        if (is_xwayland(display))
            return std::unexpected("the X server " + opened->name() +
                                   " is XWayland: virtual monitors need an Xorg session");
        if (!has_randr_1_5(display))
            return std::unexpected("the X server " + opened->name() + " lacks RandR 1.5 (monitors)");
        XRRSelectInput(display, opened->root(), RRScreenChangeNotifyMask);
        int screen = DefaultScreen(display);
        // Keep the desktop's own pixel density when the framebuffer grows.
        double dpi_mm_x = DisplayWidthMM(display, screen) > 0
                              ? double(DisplayWidthMM(display, screen)) / DisplayWidth(display, screen)
                              : monitor_mm_per_pixel;
        double dpi_mm_y = DisplayHeightMM(display, screen) > 0
                              ? double(DisplayHeightMM(display, screen)) / DisplayHeight(display, screen)
                              : monitor_mm_per_pixel;
        mm_per_pixel_x_ = dpi_mm_x;
        mm_per_pixel_y_ = dpi_mm_y;
        connection_ = std::move(*opened);
    }
    return connection_->get();
}

void RandrMonitors::set_screen_size(Display* display, Extent size) {
    // The physical size follows the pixels at the density found on connecting, at least 1 mm: 3840
    // pixels at 0.2745 mm give about 1054 mm.
    XRRSetScreenSize(display, DefaultRootWindow(display), size.width, size.height,
                     std::max(1, int(std::lround(size.width * mm_per_pixel_x_))),
                     std::max(1, int(std::lround(size.height * mm_per_pixel_y_))));
}

std::expected<std::unique_ptr<VirtualMonitor>, std::string> RandrMonitors::create(std::uint32_t width,
                                                                                   std::uint32_t height) {
    // 32767 is the largest signed 16-bit value, the range of X coordinates and sizes.
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        return std::unexpected("cannot create a " + std::to_string(width) + "x" + std::to_string(height) +
                               " monitor");
    // The lock covers connecting and the whole placement, so two creates never race for the same
    // free output.
    std::lock_guard lock(mutex_);
    auto display = connection();
    if (!display) return std::unexpected(display.error());
    auto placed = place(*display, int(width), int(height));
    if (!placed) return std::unexpected(placed.error());
    ++live_;
    // live_ counts only placed monitors; shared_from_this requires RandrMonitors to be owned by a
    // shared_ptr, and each monitor keeps it alive for release.
    return std::make_unique<RandrMonitor>(shared_from_this(), *placed, PixelSize{width, height});
}

// Reads and changes RandR state under a grab so no other client changes outputs between finding a
// free one and using it. take_error drops any error left over from before, so later syncs report
// only this placement's.
std::expected<PlacedMonitor, std::string> RandrMonitors::place(Display* display, int width, int height) {
    Window root = DefaultRootWindow(display);
    process_screen_changes(display);
    ServerGrab grab(display);
    connection_->take_error();

    auto resources = current_resources(display, root);
    if (!resources) return std::unexpected(std::string("cannot read the RandR screen resources"));
    // recover_abandoned changed the server, so the resources are read again.
    if (recover_abandoned(display, resources.get())) {
        resources = current_resources(display, root);
        if (!resources) return std::unexpected(std::string("cannot read the RandR screen resources"));
    }
    auto free_output = find_free_output(display, resources.get());
    if (!free_output)
        return std::unexpected(std::string("no free output for a virtual monitor: every output or CRTC is in use"));

    Extent current = root_size(display, root);
    // The size before the first live monitor is what take_down never shrinks below.
    if (live_ == 0) base_size_ = current;
    Extent layout = active_extent(display, resources.get());
    // The new output goes right of everything shown, at y 0: with 1920x1080 shown, a 1280x720
    // monitor sits at x=1920 and needs a 3200x1080 screen.
    PlacedMonitor placed{free_output->output, free_output->crtc, None, None, layout.width, 0};
    Extent needed{std::max(current.width, placed.x + width), std::max(current.height, placed.y + height)};
    int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
    XRRGetScreenSizeRange(display, root, &min_w, &min_h, &max_w, &max_h);
    // Checked before anything changes, so a size the server cannot reach leaves nothing to undo.
    if (needed.width > max_w || needed.height > max_h)
        return std::unexpected("the screen cannot grow to " + std::to_string(needed.width) + "x" +
                               std::to_string(needed.height) + " (the X server allows at most " +
                               std::to_string(max_w) + "x" + std::to_string(max_h) + ")");

    // Every later failure syncs to collect the pending X error for the message and takes down
    // whatever was placed so far.
    auto fail = [&](const std::string& what) -> std::expected<PlacedMonitor, std::string> {
        auto error = connection_->sync();
        std::string reason = what + (error ? ": " + describe(display, error) : std::string());
        take_down(display, placed);
        return std::unexpected(reason);
    };

    // The name carries the output and size; the "vantrel-" prefix is what recover_abandoned looks
    // for on a dead run's CRTC.
    std::string mode_name = "vantrel-" + free_output->name + "-" + std::to_string(width) + "x" +
                            std::to_string(height);
    drop_stale_mode(display, resources.get(), placed.output, mode_name);
    connection_->sync();  // a stale mode that cannot go shows up as a failure to create below
    placed.mode = create_mode(display, root, mode_name, width, height);
    if (placed.mode == None || connection_->sync()) {
        // The mode is cleared so take_down does not delete or destroy it.
        placed.mode = None;
        return fail("cannot create a " + std::to_string(width) + "x" + std::to_string(height) + " mode");
    }
    XRRAddOutputMode(display, placed.output, placed.mode);
    if (connection_->sync()) return fail("cannot add the mode to output " + free_output->name);

    // The screen grows before the CRTC is set, since RandR refuses a CRTC reaching past the
    // screen.
    if (needed != current) {
        set_screen_size(display, needed);
        if (auto error = connection_->sync())
            return fail("the screen cannot grow to " + std::to_string(needed.width) + "x" +
                        std::to_string(needed.height) + ": " + describe(display, error));
    }
    Status status = XRRSetCrtcConfig(display, resources.get(), placed.crtc, CurrentTime, placed.x, placed.y,
                                     placed.mode, RR_Rotate_0, &placed.output, 1);
    if (status != RRSetConfigSuccess || connection_->sync())
        return fail("cannot show output " + free_output->name + " at " + std::to_string(width) + "x" +
                    std::to_string(height));

    std::string name = free_monitor_name(display, root);
    // A monitor over the new output alone, non-primary and not automatic; its physical size uses
    // monitor_mm_per_pixel rather than the desktop's density.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 1);
    if (!monitor) return fail("cannot allocate the RandR monitor");
    placed.monitor_name = XInternAtom(display, name.c_str(), False);
    monitor->name = placed.monitor_name;
    monitor->primary = False;
    monitor->automatic = False;
    monitor->x = placed.x;
    monitor->y = placed.y;
    monitor->width = width;
    monitor->height = height;
    monitor->mwidth = int(std::lround(width * monitor_mm_per_pixel));
    monitor->mheight = int(std::lround(height * monitor_mm_per_pixel));
    monitor->outputs[0] = placed.output;
    XRRSetMonitor(display, root, monitor);
    XRRFreeMonitors(monitor);
    if (connection_->sync()) return fail("cannot name the monitor \"" + name + "\"");

    // Marking the output last means an owner property exists only for a monitor fully placed.
    const std::string owner = linux_owner::owner_tag();
    XChangeProperty(display, root, owner_atom(display, free_output->name, true), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(owner.data()), int(owner.size()));
    if (connection_->sync()) return fail("cannot mark the monitor as this process's");
    return placed;
}

// For each output whose owner property names a run that has ended, rebuilds what that run placed
// from the server's current state and takes it down. Returns whether any was found so place
// rereads the resources.
bool RandrMonitors::recover_abandoned(Display* display, XRRScreenResources* resources) {
    Window root = DefaultRootWindow(display);
    bool any = false;
    for (int i = 0; i < resources->noutput; ++i) {
        const RROutput output = resources->outputs[i];
        const std::string name = output_name(display, resources, output);
        const Atom atom = name.empty() ? None : owner_atom(display, name, false);
        if (atom == None || !linux_owner::owner_is_gone(read_owner(display, root, atom))) continue;

        // What the dead run placed, as the server still shows it.
        PlacedMonitor stale{output, None, None, None, 0, 0};
        OutputInfo info(XRRGetOutputInfo(display, resources, output));
        if (info && info->crtc != None) {
            stale.crtc = info->crtc;
            CrtcInfo crtc(XRRGetCrtcInfo(display, resources, info->crtc));
            for (int m = 0; crtc && m < resources->nmode; ++m) {
                const XRRModeInfo& mode = resources->modes[m];
                // Only a mode named with the "vantrel-" prefix is destroyed; a CRTC showing
                // another mode keeps it.
                if (mode.id == crtc->mode && std::string(mode.name, mode.nameLength).starts_with("vantrel-"))
                    stale.mode = mode.id;
            }
        }
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, False, &count)) {
            for (int m = 0; m < count; ++m) {
                // Only a monitor over this output alone, named with the "Vantrel" prefix, is
                // deleted.
                const bool on_output = monitors[m].noutput == 1 && monitors[m].outputs[0] == output;
                if (on_output && atom_name(display, monitors[m].name).starts_with("Vantrel"))
                    stale.monitor_name = monitors[m].name;
            }
            XRRFreeMonitors(monitors);
        }
        take_down(display, stale);  // it switches the CRTC off only while it shows this output alone
        any = true;
    }
    return any;
}

// Undoes a placement in order: monitor, owner property, CRTC, mode, then shrinks the screen. Each
// step skips what is None, so partial placements from place's failures and rebuilt ones from
// recover_abandoned both work.
void RandrMonitors::take_down(Display* display, const PlacedMonitor& placed) {
    Window root = DefaultRootWindow(display);
    if (placed.monitor_name != None) XRRDeleteMonitor(display, root, placed.monitor_name);
    // The property is found again by the output's name, since PlacedMonitor keeps only the output
    // id.
    if (auto resources = current_resources(display, root)) {
        const std::string name = output_name(display, resources.get(), placed.output);
        const Atom atom = name.empty() ? None : owner_atom(display, name, false);
        if (atom != None) XDeleteProperty(display, root, atom);
    }
    if (auto resources = current_resources(display, root); resources && placed.crtc != None) {
        CrtcInfo crtc(XRRGetCrtcInfo(display, resources.get(), placed.crtc));
        bool ours = crtc && crtc->noutput == 1 && crtc->outputs[0] == placed.output;
        if (ours) XRRSetCrtcConfig(display, resources.get(), placed.crtc, CurrentTime, 0, 0, None, RR_Rotate_0,
                                   nullptr, 0);
    }
    if (placed.mode != None) {
        XRRDeleteOutputMode(display, placed.output, placed.mode);
        XRRDestroyMode(display, placed.mode);
    }
    connection_->sync();
    // Shrink to what is still shown, never below the screen we found.
    if (auto resources = current_resources(display, root)) {
        Extent shown = active_extent(display, resources.get());
        Extent current = root_size(display, root);
        // The screen shrinks to what is still shown but never below base_size_ and never grows:
        // base 1920x1080, current 3200x1080 and shown 1920x1080 give 1920x1080, while a monitor
        // still shown at x=3200 keeps it wide.
        Extent target{std::min(current.width, std::max(base_size_.width, shown.width)),
                      std::min(current.height, std::max(base_size_.height, shown.height))};
        if (target != current && target.width > 0 && target.height > 0) set_screen_size(display, target);
    }
    connection_->sync();
}

// Called from RandrMonitor's destructor; a broken or missing connection means the server and its
// changes are gone, so only the grab and take_down are skipped.
void RandrMonitors::release(const PlacedMonitor& placed) {
    std::lock_guard lock(mutex_);
    if (!connection_ || connection_->broken()) return;  // the server and everything on it are gone
    Display* display = connection_->get();
    process_screen_changes(display);
    {
        ServerGrab grab(display);
        take_down(display, placed);
    }
    connection_->sync();
    // The count never goes below zero, so base_size_ is retaken once every monitor has been
    // released.
    if (live_ > 0) --live_;
}

}  // namespace vantrel::platform::x11
