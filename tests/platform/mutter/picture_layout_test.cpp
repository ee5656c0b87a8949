// Where a GNOME picture lies in its PipeWire buffer: only layouts whose every
// row is inside the buffer are copied, whatever the producer wrote in the
// chunk's stride and offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/linux/mutter/pipewire_frames.hpp"

namespace vantrel::platform::mutter {
namespace {

TEST(PictureLayout, OnlyLayoutsInsideTheBufferAreUsed) {
    struct Case {
        const char* what;
        std::uint32_t width, height;
        std::int32_t stride;
        std::uint32_t offset, maxsize;
        std::optional<std::size_t> stride_used;  // nothing: refused
    };
    // 1280 pixels of 4 bytes in 800 rows.
    constexpr std::uint32_t packed = 1280 * 800 * 4;
    constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
    // Only the last row must fit its pixels: 9 * 512 + 100 * 4 = 4008 bytes are enough and 4007
    // are not. After offset 100, ten packed rows of 400 bytes end at 4100; offset 101 needs 4101.
    // At the largest stride, 9 * int_max + 400 is past what 32 bits hold, and that layout is
    // refused.
    const Case cases[] = {
        {"packed rows", 1280, 800, 0, 0, packed, 5120},
        {"the stride as given", 1280, 800, 5120, 0, packed, 5120},
        {"wider rows, the last one short of the stride", 100, 10, 512, 0, 512 * 9 + 400, 512},
        {"one byte missing", 100, 10, 512, 0, 512 * 9 + 399, std::nullopt},
        {"after an offset", 100, 10, 0, 100, 4100, 400},
        {"offset pushes the end out", 100, 10, 0, 101, 4100, std::nullopt},
        {"offset beyond the buffer", 100, 10, 0, 5000, 4100, std::nullopt},
        {"rows narrower than a picture row", 100, 10, 399, 0, 1 << 20, std::nullopt},
        {"a negative stride is packed rows", 100, 10, -400, 0, 4000, 400},
        {"the largest stride", 100, 10, int_max, 0, std::numeric_limits<std::uint32_t>::max(), std::nullopt},
        {"no width", 0, 10, 0, 0, 4000, std::nullopt},
        {"too tall", 1, max_picture_side + 1, 0, 0, std::numeric_limits<std::uint32_t>::max(), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto layout = picture_layout(c.width, c.height, c.stride, c.offset, c.maxsize);
        ASSERT_EQ(layout.has_value(), c.stride_used.has_value()) << c.what;
        if (layout) {
            EXPECT_EQ(layout->stride, *c.stride_used) << c.what;
            // An accepted layout keeps the offset it was given.
            EXPECT_EQ(layout->offset, c.offset) << c.what;
        }
    }
}

}  // namespace
}  // namespace vantrel::platform::mutter
