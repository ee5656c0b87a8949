/*
 * Keeps one fingerprint per square tile and, on each update, rehashes only the tiles the given
 * areas touch (or every tile) to find which changed. A new size rebuilds the grid and marks every
 * tile changed. Otherwise changed_ is cleared, to_check_ marks the tiles to look at, and each tile
 * whose fingerprint differs gets the new one stored and is flagged. rects_of merges flagged tiles
 * into rectangles, which changed_rects and changed_pixels build on.
 */
#include "capture/tiles.hpp"

// Inlined, a 256-byte row hashes without a call into the library; that call
// and the per-call secret a seed derives cost as much as the hashing itself.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>

namespace vantrel::capture {
namespace {

// The tile's bytes, row by row: each row's hash folds into the running value
// through an odd multiplier, so that the order of rows counts. The tiles of
// the last column take the rows' padding too: any change of the picture's
// bytes counts, as it always has.
std::uint64_t fingerprint(const platform::ImageView& image, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                          std::uint32_t h) {
    const std::size_t first = std::size_t(x) * 4;
    // Example: at width 100 with 416 bytes a row, a tile at x 64 with w 36 reaches the right edge,
    // so it hashes 416 - 256 = 160 bytes a row instead of 144.
    const std::size_t length = x + w == image.width ? image.bytes_per_row - first : std::size_t(w) * 4;
    std::uint64_t hash = 0;
    const std::uint8_t* row = image.bytes.data() + std::size_t(y) * image.bytes_per_row + first;
    for (std::uint32_t r = 0; r < h; ++r, row += image.bytes_per_row)
        hash = hash * 0x9E3779B97F4A7C15ull ^ XXH3_64bits(row, length);
    return hash;
}

}  // namespace

bool TileGrid::update(const platform::ImageView& image, std::optional<std::span<const platform::PixelRect>> areas) {
    bool all = !areas;
    if (image.width != width_ || image.height != height_) {
        width_ = image.width;
        height_ = image.height;
        // Rounded up so a partial tile covers the edge: width 1000 gives 16 columns, the last one
        // 40 pixels wide.
        columns_ = (width_ + tile_side - 1) / tile_side;
        rows_ = (height_ + tile_side - 1) / tile_side;
        fingerprints_.assign(std::size_t(columns_) * rows_, 0);
        changed_.assign(fingerprints_.size(), 0);
        to_check_.assign(fingerprints_.size(), 0);
        for (std::uint32_t ty = 0; ty < rows_; ++ty)
            for (std::uint32_t tx = 0; tx < columns_; ++tx) {
                const std::uint32_t x = tx * tile_side, y = ty * tile_side;
                // Every tile is fingerprinted here so that the next update has something to
                // compare with.
                fingerprints_[std::size_t(ty) * columns_ + tx] =
                    fingerprint(image, x, y, std::min(tile_side, width_ - x), std::min(tile_side, height_ - y));
            }
        std::fill(changed_.begin(), changed_.end(), 1);
        // False only when the grid has no tiles, which happens at zero width or height.
        return !changed_.empty();
    }

    std::fill(changed_.begin(), changed_.end(), 0);
    // An empty span of areas (as opposed to nullopt) checks nothing, so it reports no change.
    std::fill(to_check_.begin(), to_check_.end(), all ? 1 : 0);
    if (!all) {
        for (const auto& a : *areas) {
            // Empty areas and areas starting outside the picture are skipped; the rest are clipped
            // to the picture.
            if (a.width == 0 || a.height == 0 || a.x >= width_ || a.y >= height_) continue;
            // The sum is done in 64 bits so that x + width cannot wrap. Example: x 100 with width
            // 50 gives right 149, so columns 1 to 2 are marked.
            const std::uint32_t right = std::min<std::uint64_t>(std::uint64_t(a.x) + a.width, width_) - 1;
            const std::uint32_t bottom = std::min<std::uint64_t>(std::uint64_t(a.y) + a.height, height_) - 1;
            for (std::uint32_t ty = a.y / tile_side; ty <= bottom / tile_side; ++ty)
                std::fill_n(to_check_.begin() + std::ptrdiff_t(std::size_t(ty) * columns_ + a.x / tile_side),
                            right / tile_side - a.x / tile_side + 1, 1);
        }
    }
    bool any = false;
    for (std::uint32_t ty = 0; ty < rows_; ++ty)
        for (std::uint32_t tx = 0; tx < columns_; ++tx) {
            const std::size_t i = std::size_t(ty) * columns_ + tx;
            // Unchecked tiles keep their old fingerprints, so a change there is seen only when a
            // later update checks that tile.
            if (!to_check_[i]) continue;
            const std::uint32_t x = tx * tile_side, y = ty * tile_side;
            const auto now = fingerprint(image, x, y, std::min(tile_side, width_ - x), std::min(tile_side, height_ - y));
            if (now != fingerprints_[i]) {
                // Stored so that the next update compares against this picture.
                fingerprints_[i] = now;
                changed_[i] = 1;
                any = true;
            }
        }
    return any;
}

std::vector<platform::PixelRect> TileGrid::rects_of(const std::vector<std::uint8_t>& tiles) const {
    // A flag vector of any other length gives no rectangles.
    if (tiles.size() != std::size_t(columns_) * rows_) return {};
    struct Run {
        std::uint32_t first_column, end_column, first_row, end_row;
    };
    std::vector<Run> done, open;
    for (std::uint32_t ty = 0; ty < rows_; ++ty) {
        std::vector<Run> next;
        for (std::uint32_t tx = 0; tx < columns_;) {
            if (!tiles[std::size_t(ty) * columns_ + tx]) {
                ++tx;
                continue;
            }
            // A run is a maximal stretch of flagged tiles in this row. Runs in one row never
            // overlap, so at most one open run can match.
            std::uint32_t end = tx;
            while (end < columns_ && tiles[std::size_t(ty) * columns_ + end]) ++end;
            // A run that spans exactly what the row above ran on grows that rectangle down.
            auto above = std::find_if(open.begin(), open.end(),
                                      [&](const Run& r) { return r.first_column == tx && r.end_column == end; });
            // Example: columns 2 to 3 flagged in rows 0 and 1 make one rectangle of 2 by 2 tiles;
            // columns 2 to 4 in row 2 start a new one, because the span differs.
            if (above != open.end()) {
                Run grown = *above;
                grown.end_row = ty + 1;
                open.erase(above);
                next.push_back(grown);
            } else {
                next.push_back(Run{tx, end, ty, ty + 1});
            }
            tx = end;
        }
        // Runs from the row above that nothing continued are finished here; the erase above has
        // already removed the continued ones.
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(next);
    }
    done.insert(done.end(), open.begin(), open.end());
    // Reading order: by top row, then by left column.
    std::sort(done.begin(), done.end(), [](const Run& a, const Run& b) {
        return a.first_row != b.first_row ? a.first_row < b.first_row : a.first_column < b.first_column;
    });
    std::vector<platform::PixelRect> rects;
    rects.reserve(done.size());
    for (const auto& r : done) {
        const std::uint32_t x = r.first_column * tile_side, y = r.first_row * tile_side;
        // Clipped to the picture, so rectangles on the right or bottom edge end at width_ and
        // height_.
        rects.push_back({x, y, std::min(r.end_column * tile_side, width_) - x, std::min(r.end_row * tile_side, height_) - y});
    }
    return rects;
}

std::uint64_t TileGrid::changed_pixels() const {
    std::uint64_t total = 0;
    // Each flagged tile lies in exactly one rectangle, so summing the rectangles' areas counts
    // each covered pixel once.
    for (const auto& r : changed_rects()) total += std::uint64_t(r.width) * r.height;
    return total;
}

}  // namespace vantrel::capture
