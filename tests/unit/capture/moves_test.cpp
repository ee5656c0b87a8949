// Finding scrolled content: the offset most rows agree on, the copy it makes,
// and the tiles that stay to be sent once the copy is applied.
#include "capture/moves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "capture/tiles.hpp"
#include "fake_screen.hpp"

namespace vantrel {
// A copy as the viewer reads it, in failure messages.
void PrintTo(const AreaCopy& m, std::ostream* os) {
    *os << "{" << m.source.x << ", " << m.source.y << ", " << m.source.width << "x" << m.source.height << " to " << m.x
        << ", " << m.y << "}";
}
}  // namespace vantrel

namespace vantrel::capture {
namespace {

using fakes::FakeImage;

platform::ImageView view(const FakeImage& img) { return {img.width, img.height, img.bytes_per_row, img.bytes}; }

// Rows that all differ from each other (each its own colour pattern), like lines of text.
FakeImage lines(std::uint32_t w, std::uint32_t h, std::uint32_t first_line) {
    FakeImage img{w, h, std::size_t(w) * 4 + 8, {}};
    img.bytes.assign(img.bytes_per_row * h, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t line = y + first_line;
            auto* p = &img.bytes[y * img.bytes_per_row + x * 4];
            p[0] = std::uint8_t(line * 37 + x / 8), p[1] = std::uint8_t(line >> 3), p[2] = std::uint8_t(x * line);
        }
    return img;
}

// Lines of 16 rows as text often is: a blank row band, then ten rows alike
// (vertical strokes, a pattern of its own per line), then blank again.
FakeImage text_lines(std::uint32_t w, std::uint32_t h, std::uint32_t first_line) {
    FakeImage img = FakeImage::solid(w, h, 30, 30, 30);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t line = (y + first_line) / 16, row = (y + first_line) % 16;
        if (row < 3 || row >= 13) continue;
        for (std::uint32_t x = 0; x < w; ++x)
            if ((x * 7 + line * 13) % 11 < 3) img.bytes[y * img.bytes_per_row + x * 4 + 1] = 200;
    }
    return img;
}

// Content set into a plain picture of the desktop's colour at (x, y), as a
// window with a margin above and beside it.
FakeImage framed(const FakeImage& content, std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) {
    FakeImage img = FakeImage::solid(w, h, 1, 2, 3);
    for (std::uint32_t r = 0; r < content.height && y + r < h; ++r)
        std::copy_n(&content.bytes[r * content.bytes_per_row], std::min(content.width, w - x) * 4,
                    &img.bytes[(y + r) * img.bytes_per_row + x * 4]);
    return img;
}

TEST(MoveFinder, FindsTheOffsetMostRowsAgreeOn) {
    struct Case {
        std::string name;
        FakeImage before, after;
        platform::PixelRect box;
        std::optional<AreaCopy> expected;
    };
    FakeImage blank = FakeImage::solid(128, 128, 1, 2, 3);
    FakeImage blank_changed = blank;
    blank_changed.bytes[0] = 9;
    const Case cases[] = {
        {"scrolled up 16 rows", lines(128, 128, 0), lines(128, 128, 16), {0, 0, 128, 128}, AreaCopy{{0, 16, 128, 112}, 0, 0}},
        {"scrolled down 24 rows", lines(128, 128, 24), lines(128, 128, 0), {0, 0, 128, 128}, AreaCopy{{0, 0, 128, 104}, 0, 24}},
        {"inside a box", lines(128, 128, 0), lines(128, 128, 5), {0, 64, 128, 64}, AreaCopy{{0, 69, 128, 59}, 0, 64}},
        {"lines whose rows repeat", text_lines(128, 160, 0), text_lines(128, 160, 16), {0, 0, 128, 160},
         AreaCopy{{0, 16, 128, 144}, 0, 0}},
        {"new content, nothing moved", lines(128, 128, 0), lines(128, 128, 1000), {0, 0, 128, 128}, std::nullopt},
        {"plain rows tell nothing", blank, blank_changed, {0, 0, 128, 128}, std::nullopt},
        // The rows above the window did not move: the copy starts where it does.
        {"a margin above and beside", framed(lines(120, 123, 0), 128, 128, 8, 5),
         framed(lines(120, 123, 16), 128, 128, 8, 5), {0, 0, 128, 128}, AreaCopy{{0, 21, 128, 107}, 0, 5}},
        {"a margin above and below, scrolled down", framed(lines(128, 100, 24), 128, 128, 0, 10),
         framed(lines(128, 100, 0), 128, 128, 0, 10), {0, 0, 128, 128}, AreaCopy{{0, 10, 128, 76}, 0, 34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveFinder finder;
        EXPECT_FALSE(finder.find(view(c.after), c.box)) << "nothing remembered yet";
        finder.remember(view(c.before));
        EXPECT_EQ(finder.find(view(c.after), c.box), c.expected);
    }
}

TEST(MoveFinder, OnlyTilesTheCopyDoesNotExplainStayToBeSent) {
    const auto before = lines(128, 192, 0);
    const auto after = lines(128, 192, 16);  // everything up 16 rows, a new line at the bottom
    MoveFinder finder;
    finder.remember(view(before));
    const auto move = finder.find(view(after), {0, 0, 128, 192});
    ASSERT_TRUE(move);
    const std::vector<std::uint8_t> all(2 * 3, 1);
    const auto left = finder.still_different(view(after), *move, all, 2, 3);
    EXPECT_EQ(left, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1}));
    // A picture of another size is never compared with the one remembered.
    EXPECT_FALSE(finder.find(view(lines(64, 192, 16)), {0, 0, 64, 192}));
}

// A tile that did not change still changes on the viewers' canvas when the
// copy lands on it: it is compared like the changed ones.
TEST(MoveFinder, TilesTheCopyLandsOnAreComparedChangedOrNot) {
    // The left half scrolled up a line; the right half, plain, stood still.
    auto before = framed(lines(64, 192, 0), 128, 192, 0, 0);
    auto after = framed(lines(64, 192, 16), 128, 192, 0, 0);
    for (auto* img : {&before, &after})
        for (std::uint32_t y = 100; y < 110; ++y) img->bytes[y * img->bytes_per_row + 100 * 4] = 250;  // a mark on it
    MoveFinder finder;
    finder.remember(view(before));
    const std::vector<std::uint8_t> left_changed{1, 0, 1, 0, 1, 0};
    // A copy of the whole width moves the mark in the right half too.
    const auto left = finder.still_different(view(after), AreaCopy{{0, 16, 128, 176}, 0, 0}, left_changed, 2, 3);
    EXPECT_EQ(left, (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 0})) << "the mark's tile and the new line";

    // Found and proven as the capture loop does: the copy and what goes with it.
    TileGrid grid;
    grid.update(view(before), std::nullopt);
    grid.update(view(after), std::nullopt);
    const auto proven = finder.plan(view(after), grid);
    ASSERT_TRUE(proven);
    EXPECT_EQ(proven->copy, (AreaCopy{{0, 16, 64, 176}, 0, 0})) << "only the changed tiles' columns";
    EXPECT_EQ(proven->tiles, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0}));
}

TEST(MoveFinder, AfterLooksThatFoundNothingOnlyEveryEighthPictureIsLookedAt) {
    MoveFinder finder;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(finder.worth_looking()) << "the first looks";
        finder.looked(false);
    }
    std::string looks, remembers;
    for (int picture = 0; picture < 16; ++picture) {
        if (finder.worth_looking()) {
            looks += 'L';
            finder.looked(false);
        } else {
            looks += '.';
            finder.skipped();
        }
        remembers += finder.worth_remembering() ? 'R' : '.';
    }
    EXPECT_EQ(looks, ".......L.......L");
    EXPECT_EQ(remembers, "......R.......R.") << "only the picture before a look is kept";
    finder.looked(true);
    EXPECT_TRUE(finder.worth_looking()) << "a move found: every picture again";
    EXPECT_TRUE(finder.worth_remembering());
}

}  // namespace
}  // namespace vantrel::capture
