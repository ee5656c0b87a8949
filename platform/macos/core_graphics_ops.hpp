// The CoreGraphics (and Accessibility) calls behind capture, input and the
// permission checks. Objects follow the create rule: what a create or copy
// entry returns is released once by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/macos/mac_types.hpp"

namespace vantrel::platform::macos {

struct CoreGraphicsOps {
    std::function<bool()> preflight_screen_capture_access;  // CGPreflightScreenCaptureAccess
    std::function<bool()> request_screen_capture_access;    // CGRequestScreenCaptureAccess
    // AXIsProcessTrustedWithOptions with kAXTrustedCheckOptionPrompt = prompt.
    std::function<bool(bool prompt)> accessibility_trusted;

    // CGDisplayCreateImage, looked up at run time (newer SDKs no longer declare
    // it); nullptr when there is no image or the function is gone.
    std::function<CfRef(DisplayId)> display_create_image;
    std::function<std::size_t(CfRef image)> image_width;          // CGImageGetWidth
    std::function<std::size_t(CfRef image)> image_height;         // CGImageGetHeight
    std::function<std::size_t(CfRef image)> image_bytes_per_row;  // CGImageGetBytesPerRow
    std::function<std::size_t(CfRef image)> image_bits_per_pixel;  // CGImageGetBitsPerPixel
    std::function<std::uint32_t(CfRef image)> image_bitmap_info;   // CGImageGetBitmapInfo
    std::function<CfRef(CfRef image)> image_data_provider;        // CGImageGetDataProvider (not owned)
    std::function<CfRef(CfRef provider)> data_provider_copy_data;  // CGDataProviderCopyData
    std::function<const std::uint8_t*(CfRef data)> data_bytes;    // CFDataGetBytePtr
    std::function<std::ptrdiff_t(CfRef data)> data_length;        // CFDataGetLength
    std::function<void(CfRef image)> image_release;               // CGImageRelease

    std::function<CgRect(DisplayId)> display_bounds;  // CGDisplayBounds

    std::function<CfRef(std::int32_t state)> event_source_create;  // CGEventSourceCreate
    std::function<CfRef(CfRef source)> event_create;                // CGEventCreate
    std::function<CgPoint(CfRef event)> event_location;             // CGEventGetLocation
    // CGEventCreateMouseEvent(source, type, point, button)
    std::function<CfRef(CfRef source, std::uint32_t type, CgPoint at, std::uint32_t button)> mouse_event_create;
    // CGEventCreateScrollWheelEvent2(source, units, wheel count, wheel1, wheel2, wheel3)
    std::function<CfRef(CfRef source, std::uint32_t units, std::uint32_t wheel_count, std::int32_t wheel1,
                        std::int32_t wheel2, std::int32_t wheel3)>
        scroll_event_create;
    // CGEventCreateKeyboardEvent(source, virtual key, key down)
    std::function<CfRef(CfRef source, std::uint16_t key, bool down)> keyboard_event_create;
    // CGEventKeyboardSetUnicodeString(event, length, units)
    std::function<void(CfRef event, std::size_t length, const char16_t* units)> keyboard_set_unicode;
    // CGEventSetIntegerValueField(event, field, value)
    std::function<void(CfRef event, std::uint32_t field, std::int64_t value)> event_set_integer_field;
    // NSEvent.doubleClickInterval: the longest time, in seconds, between two
    // presses of one double click, as the user has set it.
    std::function<double()> double_click_interval;
    std::function<void(std::uint32_t tap, CfRef event)> event_post;  // CGEventPost
    std::function<void(CfRef object)> release;                       // CFRelease
};

// The system's numbers for the calls above.
inline constexpr std::int32_t event_source_combined_session = 0;
inline constexpr std::int32_t event_source_hid_system = 1;
inline constexpr std::uint32_t event_tap_hid = 0;
inline constexpr std::uint32_t scroll_units_pixel = 0;
inline constexpr std::uint32_t mouse_event_click_state = 1;  // kCGMouseEventClickState
// CGBitmapInfo: how the bytes of a pixel lie in memory.
inline constexpr std::uint32_t bitmap_alpha_info_mask = 0x1F;
inline constexpr std::uint32_t bitmap_byte_order_mask = 0x7000;
inline constexpr std::uint32_t bitmap_byte_order_32_big = 4u << 12;
inline constexpr std::uint32_t bitmap_byte_order_32_little = 2u << 12;
inline constexpr std::uint32_t image_alpha_none = 0;
inline constexpr std::uint32_t image_alpha_premultiplied_last = 1;
inline constexpr std::uint32_t image_alpha_premultiplied_first = 2;
inline constexpr std::uint32_t image_alpha_first = 4;
inline constexpr std::uint32_t image_alpha_none_skip_last = 5;
inline constexpr std::uint32_t image_alpha_none_skip_first = 6;

}  // namespace vantrel::platform::macos
