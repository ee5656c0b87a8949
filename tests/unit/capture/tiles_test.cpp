// Tile change detection: which tiles count as changed, with and without the
// capturer's damage, and how they merge into rectangles.
#include "capture/tiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_screen.hpp"

namespace vantrel::capture {
namespace {

using fakes::FakeImage;
using platform::PixelRect;

platform::ImageView view_of(const FakeImage& image) {
    return {image.width, image.height, image.bytes_per_row, image.bytes};
}

void paint(FakeImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t value = 0x55) {
    image.bytes[std::size_t(y) * image.bytes_per_row + std::size_t(x) * 4 + 1] = value;
}

// A 200 x 130 picture: 4 x 3 tiles, the last column 8 wide, the last row 2 high.
constexpr std::uint32_t width = 200, height = 130;

TEST(TileGrid, FirstPictureAndNewSizeChangeEverything) {
    TileGrid grid;
    auto image = FakeImage::solid(width, height, 1, 2, 3);
    ASSERT_TRUE(grid.update(view_of(image), std::nullopt));
    EXPECT_EQ(grid.changed_rects(), (std::vector<PixelRect>{{0, 0, width, height}}));
    EXPECT_FALSE(grid.update(view_of(image), std::nullopt)) << "same bytes again";
    EXPECT_TRUE(grid.changed_rects().empty());

    auto smaller = FakeImage::solid(width - 1, height, 1, 2, 3);
    ASSERT_TRUE(grid.update(view_of(smaller), std::nullopt));
    EXPECT_EQ(grid.changed_rects(), (std::vector<PixelRect>{{0, 0, width - 1, height}}));

    grid.forget();
    EXPECT_TRUE(grid.update(view_of(smaller), std::nullopt)) << "forgotten: all tiles count again";
}

TEST(TileGrid, ChangedPixelsMergeIntoRectanglesAlongTiles) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> painted;
        std::vector<PixelRect> expected;
    };
    const std::vector<Case> cases = {
        {"one pixel", {{70, 10}}, {{64, 0, 64, 64}}},
        {"corner pixel of the clipped last tile", {{199, 129}}, {{192, 128, 8, 2}}},
        {"a run along a row", {{0, 70}, {64, 70}, {130, 70}}, {{0, 64, 192, 64}}},
        {"a column grows down", {{70, 0}, {70, 64}, {70, 128}}, {{64, 0, 64, 130}}},
        {"two separate areas", {{0, 0}, {199, 129}}, {{0, 0, 64, 64}, {192, 128, 8, 2}}},
        {"runs of different widths stay apart",
         {{0, 0}, {64, 0}, {0, 64}},
         {{0, 0, 128, 64}, {0, 64, 64, 64}}},
    };
    for (const auto& c : cases) {
        TileGrid grid;
        auto image = FakeImage::solid(width, height, 1, 2, 3);
        grid.update(view_of(image), std::nullopt);
        for (auto [x, y] : c.painted) paint(image, x, y);
        EXPECT_TRUE(grid.update(view_of(image), std::nullopt)) << c.name;
        EXPECT_EQ(grid.changed_rects(), c.expected) << c.name;
        std::uint64_t area = 0;
        for (const auto& r : c.expected) area += std::uint64_t(r.width) * r.height;
        EXPECT_EQ(grid.changed_pixels(), area) << c.name;
    }
}

// Damage says where to look: a change outside it is not seen (the capturer
// vouches nothing was drawn there), drawing that left the bytes as they were
// is no change, and areas reaching past the picture are cut to it.
TEST(TileGrid, OnlyDamagedTilesAreCompared) {
    struct Case {
        std::string name;
        std::vector<PixelRect> damage;
        bool changed;
        std::vector<PixelRect> expected;
    };
    const std::vector<Case> cases = {
        {"no damage", {}, false, {}},
        {"damage elsewhere", {{0, 0, 10, 10}}, false, {}},
        {"damage over the change", {{60, 60, 10, 10}}, true, {{64, 64, 64, 64}}},
        {"damage past the edges", {{100, 100, 1000, 1000}}, true, {{64, 64, 64, 64}}},
        {"damage outside the picture", {{5000, 5000, 10, 10}}, false, {}},
        {"empty damage rectangle", {{70, 70, 0, 0}}, false, {}},
    };
    for (const auto& c : cases) {
        TileGrid grid;
        auto image = FakeImage::solid(width, height, 1, 2, 3);
        grid.update(view_of(image), std::nullopt);
        paint(image, 100, 100);
        EXPECT_EQ(grid.update(view_of(image), std::span<const PixelRect>(c.damage)), c.changed) << c.name;
        EXPECT_EQ(grid.changed_rects(), c.expected) << c.name;
    }
    // The tile damage left unseen is still caught when it is damaged later.
    TileGrid grid;
    auto image = FakeImage::solid(width, height, 1, 2, 3);
    grid.update(view_of(image), std::nullopt);
    paint(image, 100, 100);
    const std::vector<PixelRect> elsewhere{{0, 0, 1, 1}}, there{{100, 100, 1, 1}};
    EXPECT_FALSE(grid.update(view_of(image), std::span<const PixelRect>(elsewhere)));
    EXPECT_TRUE(grid.update(view_of(image), std::span<const PixelRect>(there)));
}

TEST(TileGrid, RowPaddingBelongsToTheLastColumn) {
    TileGrid grid;
    auto image = FakeImage::solid(width, height, 1, 2, 3, 12);
    grid.update(view_of(image), std::nullopt);
    image.bytes[70 * image.bytes_per_row + image.bytes_per_row - 1] ^= 0xFF;
    EXPECT_TRUE(grid.update(view_of(image), std::nullopt));
    EXPECT_EQ(grid.changed_rects(), (std::vector<PixelRect>{{192, 64, 8, 64}}));
}

// Rows hash one by one; content that only moves between the rows of a tile
// (a line scrolled by a pixel, two lines trading places) must still count.
TEST(TileGrid, RowsTradingPlacesInATileChangeIt) {
    TileGrid grid;
    auto image = FakeImage::solid(width, height, 1, 2, 3);
    paint(image, 70, 3, 0x10);
    paint(image, 70, 9, 0x20);
    grid.update(view_of(image), std::nullopt);
    paint(image, 70, 3, 0x20);
    paint(image, 70, 9, 0x10);
    EXPECT_TRUE(grid.update(view_of(image), std::nullopt));
    EXPECT_EQ(grid.changed_rects(), (std::vector<PixelRect>{{64, 0, 64, 64}}));
}

TEST(Crop, ViewsTheAreaWithTheRowsOfThePicture) {
    auto image = FakeImage::solid(width, height, 1, 2, 3, 12);
    paint(image, 192, 128, 0x77);
    const auto part = crop(view_of(image), {192, 128, 8, 2});
    EXPECT_EQ(part.width, 8u);
    EXPECT_EQ(part.height, 2u);
    EXPECT_EQ(part.bytes_per_row, image.bytes_per_row);
    EXPECT_EQ(part.bytes[1], 0x77);
    // Ends at the last pixel of the picture, not past the buffer.
    EXPECT_EQ(part.bytes.data() + part.bytes.size(), image.bytes.data() + image.bytes.size() - 12);
}

}  // namespace
}  // namespace vantrel::capture
