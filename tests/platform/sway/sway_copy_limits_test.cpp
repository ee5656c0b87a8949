// What the compositor may offer as a picture buffer: only 32-bit formats, no
// empty or oversized pictures, rows neither shorter than their pixels nor
// padded without bound; the buffer's size never overflows.
#include <gtest/gtest.h>

#include "platform/linux/sway/sway_output.hpp"

namespace vantrel::platform::sway {
namespace {

// Each offer is checked on its own, and the expected byte count follows from the cases. A packed
// 1280-pixel row is 1280 × 4 = 5120 bytes, so 800 rows give 4096000. A 1000-pixel row needs 4000
// bytes, so a stride of 4096 carries 96 bytes of padding and is still accepted.
TEST(SwayCopyLimits, OnlySaneOffersAreCopied) {
    struct Case {
        const char* name;
        // The stride is the byte distance from one row to the next. A stride below width × 4 is
        // refused: 2556 for 640 pixels is 4 bytes short of 2560.
        std::uint32_t format, width, height, stride;
        // nullopt means the offer is refused; a value is the buffer size as stride × height.
        std::optional<std::size_t> bytes;
    };
    // The limit cases are one pixel or 4 bytes past max_picture_side or max_row_padding, and the
    // exact maximum side must still pass. In the last case, stride × 16384 rows does not fit in 32
    // bits, so the product must not be taken in the 32-bit inputs' own type.
    const Case cases[] = {
        {"XRGB 1280x800 packed", format_xrgb8888, 1280, 800, 5120, std::size_t(5120) * 800},
        {"ARGB with padded rows", format_argb8888, 1000, 10, 4096, std::size_t(4096) * 10},
        {"XBGR (swapped)", format_xbgr8888, 640, 480, 2560, std::size_t(2560) * 480},
        {"ABGR (swapped)", format_abgr8888, 640, 480, 2560, std::size_t(2560) * 480},
        {"RGB565", 0x36314752, 640, 480, 1280, std::nullopt},
        {"no width", format_xrgb8888, 0, 480, 0, std::nullopt},
        {"no height", format_xrgb8888, 640, 0, 2560, std::nullopt},
        {"rows shorter than their pixels", format_xrgb8888, 640, 480, 2556, std::nullopt},
        {"rows padded beyond bounds", format_xrgb8888, 640, 480, 2560 + max_row_padding + 4, std::nullopt},
        {"the widest picture", format_xrgb8888, max_picture_side, 1, max_picture_side * 4,
         std::size_t(max_picture_side) * 4},
        {"wider than accepted", format_xrgb8888, max_picture_side + 1, 1, (max_picture_side + 1) * 4, std::nullopt},
        {"taller than accepted", format_xrgb8888, 1, max_picture_side + 1, 4, std::nullopt},
        {"more bytes than accepted", format_xrgb8888, max_picture_side, max_picture_side,
         max_picture_side * 4 + 65536, std::nullopt},
        {"a stride near 4 GiB", format_xrgb8888, 16, 16384, 0xfffffff0u, std::nullopt},
    };
    // The case name is streamed into the failure message, so a failing row says which offer it
    // was.
    for (const auto& c : cases) EXPECT_EQ(copy_buffer_bytes(c.format, c.width, c.height, c.stride), c.bytes) << c.name;
}

}  // namespace
}  // namespace vantrel::platform::sway
