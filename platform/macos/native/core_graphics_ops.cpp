// The CoreGraphics table (macOS only). CGDisplayCreateImage is looked up at
// run time: newer SDKs mark it obsoleted, but the system still has it.
#include <ApplicationServices/ApplicationServices.h>
#include <CoreGraphics/CoreGraphics.h>
#include <dlfcn.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include "platform/macos/native/layout_checks.hpp"
#include "platform/macos/native/system_ops.hpp"

namespace vantrel::platform::macos {

// Each portable constant must equal its SDK value; a mismatch stops the build on a Mac before a
// wrong bit pattern reaches CoreGraphics.
static_assert(mouse_event_click_state == kCGMouseEventClickState);
static_assert(bitmap_alpha_info_mask == kCGBitmapAlphaInfoMask);
static_assert(bitmap_byte_order_mask == kCGBitmapByteOrderMask);
static_assert(bitmap_byte_order_32_big == kCGBitmapByteOrder32Big);
static_assert(bitmap_byte_order_32_little == kCGBitmapByteOrder32Little);
static_assert(image_alpha_none == kCGImageAlphaNone);
static_assert(image_alpha_premultiplied_last == kCGImageAlphaPremultipliedLast);
static_assert(image_alpha_premultiplied_first == kCGImageAlphaPremultipliedFirst);
static_assert(image_alpha_first == kCGImageAlphaFirst);
static_assert(image_alpha_none_skip_last == kCGImageAlphaNoneSkipLast);
static_assert(image_alpha_none_skip_first == kCGImageAlphaNoneSkipFirst);

namespace {

// Only a cast from the table's const pointer to the typed CoreFoundation reference; it neither
// retains nor releases.
template <typename Ref>
Ref as(CfRef ref) {
    return static_cast<Ref>(const_cast<void*>(ref));
}

using DisplayCreateImage = CGImageRef (*)(CGDirectDisplayID);

// Looked up once: the function-local static is initialised on first call, and is null when the
// system lacks the symbol.
DisplayCreateImage display_create_image_function() {
    static const auto function = reinterpret_cast<DisplayCreateImage>(dlsym(RTLD_DEFAULT, "CGDisplayCreateImage"));
    return function;
}

}  // namespace

// Builds a fresh table on each call; every entry is a captureless lambda around one system call.
std::shared_ptr<const CoreGraphicsOps> core_graphics_ops() {
    auto ops = std::make_shared<CoreGraphicsOps>();
    ops->preflight_screen_capture_access = [] { return bool(CGPreflightScreenCaptureAccess()); };
    ops->request_screen_capture_access = [] { return bool(CGRequestScreenCaptureAccess()); };
    // With prompt true, the system may ask the user to grant accessibility; the one-entry options
    // dictionary is released after the check.
    ops->accessibility_trusted = [](bool prompt) {
        const void* keys[] = {kAXTrustedCheckOptionPrompt};
        const void* values[] = {prompt ? kCFBooleanTrue : kCFBooleanFalse};
        CFDictionaryRef options = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1,
                                                     &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        const bool trusted = AXIsProcessTrustedWithOptions(options);
        if (options) CFRelease(options);
        return trusted;
    };

    // A missing symbol yields nullptr, the same result as a failed capture, so callers handle both
    // alike.
    ops->display_create_image = [](DisplayId display) -> CfRef {
        const DisplayCreateImage create = display_create_image_function();
        return create ? create(display) : nullptr;
    };
    ops->image_width = [](CfRef image) { return std::size_t(CGImageGetWidth(as<CGImageRef>(image))); };
    ops->image_height = [](CfRef image) { return std::size_t(CGImageGetHeight(as<CGImageRef>(image))); };
    ops->image_bytes_per_row = [](CfRef image) { return std::size_t(CGImageGetBytesPerRow(as<CGImageRef>(image))); };
    ops->image_bits_per_pixel = [](CfRef image) { return std::size_t(CGImageGetBitsPerPixel(as<CGImageRef>(image))); };
    ops->image_bitmap_info = [](CfRef image) { return std::uint32_t(CGImageGetBitmapInfo(as<CGImageRef>(image))); };
    // The provider follows the Get rule and is not owned, whereas copy_data follows the Copy rule
    // and returns CFData the caller must release.
    ops->image_data_provider = [](CfRef image) -> CfRef { return CGImageGetDataProvider(as<CGImageRef>(image)); };
    ops->data_provider_copy_data = [](CfRef provider) -> CfRef {
        return CGDataProviderCopyData(as<CGDataProviderRef>(provider));
    };
    // The pointer stays valid only while the CFData object lives.
    ops->data_bytes = [](CfRef data) { return static_cast<const std::uint8_t*>(CFDataGetBytePtr(as<CFDataRef>(data))); };
    ops->data_length = [](CfRef data) { return std::ptrdiff_t(CFDataGetLength(as<CFDataRef>(data))); };
    ops->image_release = [](CfRef image) { CGImageRelease(as<CGImageRef>(image)); };

    // Bounds are in the global display space, in points.
    ops->display_bounds = [](DisplayId display) {
        const CGRect r = CGDisplayBounds(display);
        return CgRect{{r.origin.x, r.origin.y}, {r.size.width, r.size.height}};
    };

    ops->event_source_create = [](std::int32_t state) -> CfRef {
        return CGEventSourceCreate(CGEventSourceStateID(state));
    };
    ops->event_create = [](CfRef source) -> CfRef { return CGEventCreate(as<CGEventSourceRef>(source)); };
    ops->event_location = [](CfRef event) {
        const CGPoint p = CGEventGetLocation(as<CGEventRef>(event));
        return CgPoint{p.x, p.y};
    };
    // The event type and button arrive as plain integers and are cast to the CoreGraphics enums.
    ops->mouse_event_create = [](CfRef source, std::uint32_t type, CgPoint at, std::uint32_t button) -> CfRef {
        return CGEventCreateMouseEvent(as<CGEventSourceRef>(source), CGEventType(type), CGPoint{at.x, at.y},
                                       CGMouseButton(button));
    };
    ops->scroll_event_create = [](CfRef source, std::uint32_t units, std::uint32_t count, std::int32_t w1,
                                  std::int32_t w2, std::int32_t w3) -> CfRef {
        // The non-variadic scroll call takes wheel deltas for count wheels; w2 and w3 are passed
        // whatever count is.
        return CGEventCreateScrollWheelEvent2(as<CGEventSourceRef>(source), CGScrollEventUnit(units), count, w1, w2,
                                              w3);
    };
    ops->keyboard_event_create = [](CfRef source, std::uint16_t key, bool down) -> CfRef {
        return CGEventCreateKeyboardEvent(as<CGEventSourceRef>(source), CGKeyCode(key), down);
    };
    ops->keyboard_set_unicode = [](CfRef event, std::size_t length, const char16_t* units) {
        // The cast of the UTF-16 units below relies on UniChar and char16_t having the same size.
        static_assert(sizeof(UniChar) == sizeof(char16_t));
        CGEventKeyboardSetUnicodeString(as<CGEventRef>(event), UniCharCount(length),
                                        reinterpret_cast<const UniChar*>(units));
    };
    ops->event_set_integer_field = [](CfRef event, std::uint32_t field, std::int64_t value) {
        CGEventSetIntegerValueField(as<CGEventRef>(event), CGEventField(field), value);
    };
    // AppKit's, through the runtime: this table is plain C++. The app links
    // AppKit, so the class is there; half a second is the system's default.
    ops->double_click_interval = []() -> double {
        id events = (id)objc_getClass("NSEvent");
        // Without the class, the interval falls back to the default given above.
        if (!events) return 0.5;
        using Getter = double (*)(id, SEL);  // + (NSTimeInterval)doubleClickInterval
        // objc_msgSend must be called through a pointer of the method's exact signature for a
        // double return to be read correctly.
        return reinterpret_cast<Getter>(objc_msgSend)(events, sel_registerName("doubleClickInterval"));
    };
    ops->event_post = [](std::uint32_t tap, CfRef event) { CGEventPost(CGEventTapLocation(tap), as<CGEventRef>(event)); };
    // CFRelease must not be given NULL, so null objects are skipped.
    ops->release = [](CfRef object) {
        if (object) CFRelease(object);
    };
    return ops;
}

}  // namespace vantrel::platform::macos
