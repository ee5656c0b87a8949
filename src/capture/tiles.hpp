// Change detection over a grid of square tiles: each tile keeps a fingerprint
// (XXH3) of its pixels, so a picture is compared tile by tile, only where it
// may have changed, and the changed tiles merge into a few rectangles.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/screen.hpp"

namespace vantrel::capture {

// Side of a tile in pixels: a multiple of the JPEG block, so that areas cut
// along tiles encode without seams.
inline constexpr std::uint32_t tile_side = 64;

// The part of a picture inside r (which must lie within it), rows still
// bytes_per_row apart; its bytes end with the last pixel of its last row.
inline platform::ImageView crop(const platform::ImageView& image, const platform::PixelRect& r) {
    const std::size_t first = std::size_t(r.y) * image.bytes_per_row + std::size_t(r.x) * 4;
    const std::size_t length = r.height == 0 ? 0 : std::size_t(r.height - 1) * image.bytes_per_row + std::size_t(r.width) * 4;
    return platform::ImageView{r.width, r.height, image.bytes_per_row, image.bytes.subspan(first, length)};
}

class TileGrid {
public:
    // Compares the tiles that touch the given areas (every tile when there
    // are none given) with their last fingerprints; true when any changed.
    // The first picture, or one of another size, changes every tile. The
    // picture must hold bytes_per_row * height bytes.
    bool update(const platform::ImageView& image, std::optional<std::span<const platform::PixelRect>> areas);

    // The tiles changed by the last update, merged into rectangles (rows of
    // tiles, then equal runs of consecutive rows), clipped to the picture, in
    // reading order.
    std::vector<platform::PixelRect> changed_rects() const { return rects_of(changed_); }
    // The same merge for any set of tiles, one flag per tile in reading order.
    std::vector<platform::PixelRect> rects_of(const std::vector<std::uint8_t>& tiles) const;
    // One flag per tile: changed by the last update.
    const std::vector<std::uint8_t>& changed_tiles() const { return changed_; }
    std::uint32_t columns() const { return columns_; }
    std::uint32_t rows() const { return rows_; }
    // Pixels of the picture that the changed tiles cover.
    std::uint64_t changed_pixels() const;

    // The next update counts every tile as changed.
    void forget() { width_ = height_ = 0; }

private:
    std::uint32_t width_ = 0, height_ = 0;
    std::uint32_t columns_ = 0, rows_ = 0;
    std::vector<std::uint64_t> fingerprints_;
    std::vector<std::uint8_t> changed_;
    std::vector<std::uint8_t> to_check_;
};

}  // namespace vantrel::capture
