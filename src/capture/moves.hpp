// Content that moved vertically (scrolling): the picture the viewers hold is
// kept, rows of the changed area are fingerprinted in both, and the offset
// most rows agree on becomes one copy the viewer makes on its own canvas, so
// only what is really new is encoded. A copy is never trusted on its votes
// alone: rows of plain background agree with any offset, so what it lands on
// is compared with the new picture, and every tile it leaves wrong is sent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/frame.hpp"
#include "capture/tiles.hpp"
#include "platform/screen.hpp"

namespace vantrel::capture {

// A copy checked against the new picture, and the tiles (one flag per tile
// of the grid, in reading order) that go out as pictures with it: after the
// copy and those pictures the viewers hold exactly the new picture.
struct ProvenMove {
    AreaCopy copy;
    std::vector<std::uint8_t> tiles;
};

class MoveFinder {
public:
    // The viewers now hold this picture (its pixels are copied).
    void remember(const platform::ImageView& image);
    // Forgets the picture: nothing is found until the next remember().
    void forget() { width_ = height_ = 0; }

    // After a few looks in a row that found nothing (video, an animation),
    // only every few pictures is worth a look (and the picture before it
    // worth remembering), so that motion does not pay for what scrolling saves.
    bool worth_looking() const { return misses_ < max_misses || since_look_ + 1 >= look_every; }
    bool worth_remembering() const { return misses_ < max_misses || since_look_ + 1 >= look_every; }
    void looked(bool found) {
        since_look_ = 0;
        misses_ = found ? 0 : std::min(misses_ + 1, max_misses);
    }
    void skipped() { ++since_look_; }

    // The vertical move inside box (which must lie within the picture) from
    // the remembered picture to image, when enough rows agree on one offset.
    // Rows at either end of the copy that would not land exactly (a margin
    // above or below what scrolled) are left out of it.
    std::optional<AreaCopy> find(const platform::ImageView& image, const platform::PixelRect& box) const;

    // Of the flagged tiles (side tile_side, in reading order over columns x
    // rows) and every tile the copy lands on, flagged or not, those that
    // differ from image once move is applied to the remembered picture.
    std::vector<std::uint8_t> still_different(const platform::ImageView& image, const AreaCopy& move,
                                              const std::vector<std::uint8_t>& tiles, std::uint32_t columns,
                                              std::uint32_t rows);

    // A move inside the tiles the grid's last update found changed, with the
    // tiles still to send once it is made; nothing when no move is found or
    // it would not leave fewer tiles to send than the change itself.
    std::optional<ProvenMove> plan(const platform::ImageView& image, const TileGrid& grid);

private:
    static constexpr std::uint32_t max_misses = 3, look_every = 8;
    std::uint32_t misses_ = 0, since_look_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> held_;      // the remembered picture, rows packed
    std::vector<std::uint8_t> predicted_;  // the same with a move applied
};

}  // namespace vantrel::capture
