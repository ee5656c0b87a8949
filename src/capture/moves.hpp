// Content that moved vertically (scrolling): the picture the viewers hold is
// kept, rows of the changed area are fingerprinted in both, and the offset
// most rows agree on becomes one copy the viewer makes on its own canvas, so
// only what is really new is encoded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/frame.hpp"
#include "platform/screen.hpp"

namespace vantrel::capture {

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
    std::optional<AreaCopy> find(const platform::ImageView& image, const platform::PixelRect& box) const;

    // Of the flagged tiles (side tile_side, in reading order over columns x
    // rows), those that still differ from the remembered picture once move is
    // applied to it.
    std::vector<std::uint8_t> still_different(const platform::ImageView& image, const AreaCopy& move,
                                              const std::vector<std::uint8_t>& tiles, std::uint32_t columns,
                                              std::uint32_t rows);

private:
    static constexpr std::uint32_t max_misses = 3, look_every = 8;
    std::uint32_t misses_ = 0, since_look_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> held_;      // the remembered picture, rows packed
    std::vector<std::uint8_t> predicted_;  // the same with a move applied
};

}  // namespace vantrel::capture
