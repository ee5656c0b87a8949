/*
 * Creates a virtual display by sending Objective-C messages to the system's virtual-display
 * classes, and wraps it in a monitor that owns it for as long as the monitor lives. create_scaled
 * takes a free serial, builds the display, and gives the serial back if that fails; on success the
 * monitor keeps it until destruction. The monitor shares one alive flag with its input object and
 * with every capturer it opens. It clears that flag before releasing the display, so objects that
 * outlive the monitor stop acting on the display id.
 */
#include "platform/macos/mac_virtual_display.hpp"

#include "platform/macos/mac_events.hpp"
#include "platform/macos/mac_screen.hpp"

namespace vantrel::platform::macos {

namespace {

// 25.4 mm / 110: the monitor claims 110 pixels per inch.
constexpr double millimetres_per_pixel = 0.2309090909090909;
// Together with the serial, these ids are how the system tells one virtual display from another
// and remembers where it was placed.
constexpr std::uint32_t product_id = 1;
constexpr std::uint32_t vendor_id = 0xF0F0;
// The refresh rate of the display's single mode.
constexpr double refresh_rate = 60.0;

// Owns one live virtual display and its serial; input and capturers reach the display only through
// its id and the shared alive flag.
class MacVirtualMonitor : public VirtualMonitor {
public:
    // Fields are built in declaration order, so events_ receives the already-moved graphics_ and
    // the new alive_; reordering graphics_ or alive_ after events_ would hand MacEvents an empty
    // pointer.
    MacVirtualMonitor(std::shared_ptr<const ObjcOps> objc, std::shared_ptr<const CoreGraphicsOps> graphics,
                      std::shared_ptr<const ScreenCaptureOps> screen_capture, VirtualDisplayObjects display,
                      PixelSize size, double scale, std::shared_ptr<DisplaySerials> serials, std::uint32_t serial)
        : objc_(std::move(objc)),
          graphics_(std::move(graphics)),
          screen_capture_(std::move(screen_capture)),
          display_(display),
          size_(size),
          scale_(scale),
          alive_(std::make_shared<std::atomic<bool>>(true)),
          events_(std::make_shared<MacEvents>(graphics_, display.display_id, alive_)),
          serials_(std::move(serials)),
          serial_(serial) {}

    // The flag goes first, then the display, then the serial, so no new display can take this
    // serial while this one still exists.
    ~MacVirtualMonitor() override {
        // Input and capturers still held elsewhere must not act on whatever
        // display takes this id's place, nor on the main display.
        alive_->store(false);
        destroy_virtual_display(*objc_, display_);
        serials_->give_back(serial_);
    }

    std::uint32_t display_id() const override { return display_.display_id; }
    PixelSize size() const override { return size_; }
    // Input and the pointer are in points of the global display space, which
    // a Retina display has half as many of as pixels.
    double scale() const override { return scale_; }
    // Each capturer gets its own copy of the alive pointer, so it may outlive the monitor and
    // still see the flag cleared.
    std::unique_ptr<DisplayCapturer> open_capturer() override {
        return std::make_unique<MacDisplayCapturer>(graphics_, screen_capture_, display_.display_id, size_, alive_);
    }
    // Every call returns the same shared events object.
    std::shared_ptr<Events> input() override { return events_; }

private:
    std::shared_ptr<const ObjcOps> objc_;
    std::shared_ptr<const CoreGraphicsOps> graphics_;
    std::shared_ptr<const ScreenCaptureOps> screen_capture_;
    VirtualDisplayObjects display_;
    PixelSize size_;
    double scale_;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::shared_ptr<MacEvents> events_;
    std::shared_ptr<DisplaySerials> serials_;
    std::uint32_t serial_;
};

}  // namespace

// Every step is an Objective-C message; objects this code allocates are released on each failure
// path, and only display and settings survive a success.
std::expected<VirtualDisplayObjects, std::string> create_virtual_display(const ObjcOps& objc, std::uint32_t width,
                                                                          std::uint32_t height, std::uint32_t serial,
                                                                          bool hidpi) {
    AutoreleasePool pool(objc);  // for the name string and the modes array

    ObjcId descriptor_class = objc.get_class("CGVirtualDisplayDescriptor");
    ObjcId display_class = objc.get_class("CGVirtualDisplay");
    ObjcId settings_class = objc.get_class("CGVirtualDisplaySettings");
    ObjcId mode_class = objc.get_class("CGVirtualDisplayMode");
    if (!descriptor_class || !display_class || !settings_class || !mode_class)
        return std::unexpected(std::string("virtual display API unavailable on this macOS version"));

    ObjcId descriptor = objc.send_id(objc.send_id(descriptor_class, "alloc"), "init");
    // stringWithUTF8String: returns an autoreleased string, which the pool drains on return.
    ObjcId name = objc.send_id_text(objc.get_class("NSString"), "stringWithUTF8String:", "Vantrel");
    objc.send_void_id(descriptor, "setName:", name);
    objc.send_void_id(descriptor, "setQueue:", objc.main_queue());
    objc.send_void_u32(descriptor, "setMaxPixelsWide:", width);
    objc.send_void_u32(descriptor, "setMaxPixelsHigh:", height);
    // Physical size from pixels, for example 1920 x 1080 gives about 443.3 x 249.4 mm.
    objc.send_void_size(descriptor, "setSizeInMillimeters:",
                        CgSize{double(width) * millimetres_per_pixel, double(height) * millimetres_per_pixel});
    objc.send_void_u32(descriptor, "setSerialNum:", serial);
    objc.send_void_u32(descriptor, "setProductID:", product_id);
    objc.send_void_u32(descriptor, "setVendorID:", vendor_id);
    objc.send_void_point(descriptor, "setRedPrimary:", CgPoint{0.6797, 0.3203});
    objc.send_void_point(descriptor, "setGreenPrimary:", CgPoint{0.2148, 0.7109});
    objc.send_void_point(descriptor, "setBluePrimary:", CgPoint{0.1406, 0.0703});
    objc.send_void_point(descriptor, "setWhitePoint:", CgPoint{0.3128, 0.3292});

    // The descriptor is released whether or not init succeeds, so a nil display leaks nothing.
    ObjcId display = objc.send_id_id(objc.send_id(display_class, "alloc"), "initWithDescriptor:", descriptor);
    objc.release(descriptor);
    if (!display) return std::unexpected(std::string("could not create virtual display"));

    ObjcId settings = objc.send_id(objc.send_id(settings_class, "alloc"), "init");
    objc.send_void_u32(settings, "setHiDPI:", hidpi ? 1 : 0);
    // A mode's size is in points: a Retina display's pixels are twice as many each way.
    const std::uint32_t points_wide = hidpi ? width / 2 : width;
    const std::uint32_t points_high = hidpi ? height / 2 : height;
    ObjcId mode = objc.send_id_u32_u32_double(objc.send_id(mode_class, "alloc"), "initWithWidth:height:refreshRate:",
                                              points_wide, points_high, refresh_rate);
    ObjcId modes = objc.send_id_id(objc.get_class("NSArray"), "arrayWithObject:", mode);
    objc.send_void_id(settings, "setModes:", modes);
    objc.release(mode);  // the array holds it

    // On failure the settings and the display are released; the mode is already owned by the
    // array.
    if (!objc.send_bool_id(display, "applySettings:", settings)) {
        objc.release(settings);
        objc.release(display);
        return std::unexpected(std::string("could not create virtual display (applySettings failed)"));
    }
    // The settings object stays owned alongside the display and is released by
    // destroy_virtual_display.
    return VirtualDisplayObjects{display, settings, objc.send_u32(display, "displayID")};
}

void destroy_virtual_display(const ObjcOps& objc, const VirtualDisplayObjects& display) {
    objc.release(display.settings);
    objc.release(display.handle);
}

std::expected<std::unique_ptr<VirtualMonitor>, std::string> MacVirtualMonitors::create(std::uint32_t width,
                                                                                        std::uint32_t height) {
    // Scale 1 never selects hidpi, so this is a plain display of width x height points.
    return create_scaled(width, height, 1);
}

std::expected<std::unique_ptr<VirtualMonitor>, std::string> MacVirtualMonitors::create_scaled(std::uint32_t width,
                                                                                               std::uint32_t height,
                                                                                               std::uint32_t scale) {
    // Retina is two pixels a point and whole points: an odd side cannot be one.
    const bool hidpi = scale == 2 && width % 2 == 0 && height % 2 == 0;
    // Lowest free serial: with 1 and 2 in use and then 1 given back, this returns 1.
    const auto serial = serials_->take();
    auto display = create_virtual_display(*objc_, width, height, serial, hidpi);
    if (!display) {
        // A failed creation must not keep its serial, or serials would only grow.
        serials_->give_back(serial);
        return std::unexpected(std::move(display.error()));
    }
    // The reported scale is 2.0 only when hidpi was chosen; create_scaled(1921, 1080, 2) gives a
    // plain display with scale 1.0.
    return std::make_unique<MacVirtualMonitor>(objc_, graphics_, screen_capture_, *display, PixelSize{width, height},
                                               hidpi ? 2.0 : 1.0, serials_, serial);
}

}  // namespace vantrel::platform::macos
