#include "capture/moves.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "capture/tiles.hpp"

namespace vantrel::capture {
namespace {

// Fewer agreeing rows than this, or than an eighth of the area's, and a copy
// is not worth its risk of being a coincidence.
constexpr std::uint32_t min_agreeing_rows = 8;
// A row that occurs this often (a plain background) says nothing about where
// it came from. Fewer repeats still vote, for every place they stood: the
// rows of one line of text often repeat (vertical strokes), and the true
// offset is the one all of them agree on.
constexpr std::size_t max_row_repeats = 32;

}  // namespace

void MoveFinder::remember(const platform::ImageView& image) {
    width_ = image.width;
    height_ = image.height;
    const std::size_t row = std::size_t(width_) * 4;
    held_.resize(row * height_);
    for (std::uint32_t y = 0; y < height_; ++y)
        std::memcpy(held_.data() + y * row, image.bytes.data() + std::size_t(y) * image.bytes_per_row, row);
}

std::optional<AreaCopy> MoveFinder::find(const platform::ImageView& image, const platform::PixelRect& box) const {
    if (image.width != width_ || image.height != height_ || box.height < 2 * min_agreeing_rows || box.width == 0)
        return std::nullopt;
    const std::size_t row = std::size_t(width_) * 4, span = std::size_t(box.width) * 4, left = std::size_t(box.x) * 4;
    std::vector<std::uint64_t> now(box.height), before(box.height);
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> rows_before;
    for (std::uint32_t i = 0; i < box.height; ++i) {
        now[i] = XXH3_64bits(image.bytes.data() + std::size_t(box.y + i) * image.bytes_per_row + left, span);
        before[i] = XXH3_64bits(held_.data() + std::size_t(box.y + i) * row + left, span);
        rows_before[before[i]].push_back(i);
    }
    // Each row of the new picture votes for the offsets at which it stood before.
    std::unordered_map<std::int64_t, std::uint32_t> votes;
    for (std::uint32_t i = 0; i < box.height; ++i) {
        if (now[i] == before[i]) continue;  // unchanged rows say nothing of a move
        const auto it = rows_before.find(now[i]);
        if (it == rows_before.end() || it->second.size() > max_row_repeats) continue;
        for (std::uint32_t from : it->second) ++votes[std::int64_t(from) - std::int64_t(i)];
    }
    std::int64_t best = 0;
    std::uint32_t most = 0;
    for (const auto& [offset, count] : votes)
        if (count > most || (count == most && std::abs(offset) < std::abs(best))) best = offset, most = count;
    if (best == 0 || most < std::max(min_agreeing_rows, box.height / 8)) return std::nullopt;

    // Rows box.y + first .. + end take the rows best further down (up when negative).
    std::int64_t first = std::max<std::int64_t>(0, -best), end = std::min<std::int64_t>(box.height, box.height - best);
    // The ends of the area may not have moved at all (the desktop above a
    // terminal): the copy keeps off the rows it would not bring exactly.
    const auto lands = [&](std::int64_t i) {
        return std::memcmp(image.bytes.data() + std::size_t(box.y + i) * image.bytes_per_row + left,
                           held_.data() + std::size_t(box.y + i + best) * row + left, span) == 0;
    };
    while (first < end && !lands(first)) ++first;
    while (end > first && !lands(end - 1)) --end;
    if (end <= first) return std::nullopt;
    return AreaCopy{{box.x, std::uint32_t(box.y + first + best), box.width, std::uint32_t(end - first)}, box.x,
                std::uint32_t(box.y + first)};
}

std::vector<std::uint8_t> MoveFinder::still_different(const platform::ImageView& image, const AreaCopy& move,
                                                      const std::vector<std::uint8_t>& tiles, std::uint32_t columns,
                                                      std::uint32_t rows) {
    const std::size_t row = std::size_t(width_) * 4;
    predicted_ = held_;
    // memmove: source and destination may overlap, as on the viewer's canvas.
    const std::size_t left = std::size_t(move.source.x) * 4, span = std::size_t(move.source.width) * 4;
    if (move.y < move.source.y) {
        for (std::uint32_t i = 0; i < move.source.height; ++i)
            std::memmove(predicted_.data() + (move.y + i) * row + left, predicted_.data() + (move.source.y + i) * row + left, span);
    } else {
        for (std::uint32_t i = move.source.height; i-- > 0;)
            std::memmove(predicted_.data() + (move.y + i) * row + left, predicted_.data() + (move.source.y + i) * row + left, span);
    }
    // What the copy lands on changes on the viewers' canvas whether or not it
    // changed on the screen: those tiles are compared too.
    std::vector<std::uint8_t> check = tiles;
    check.resize(std::size_t(columns) * rows, 0);
    if (columns > 0 && rows > 0 && move.source.width > 0 && move.source.height > 0) {
        const std::uint32_t last_column = std::min(columns - 1, (move.x + move.source.width - 1) / tile_side);
        const std::uint32_t last_row = std::min(rows - 1, (move.y + move.source.height - 1) / tile_side);
        for (std::uint32_t ty = move.y / tile_side; ty <= last_row; ++ty)
            for (std::uint32_t tx = move.x / tile_side; tx <= last_column; ++tx) check[std::size_t(ty) * columns + tx] = 1;
    }
    std::vector<std::uint8_t> out(check.size(), 0);
    for (std::uint32_t ty = 0; ty < rows; ++ty)
        for (std::uint32_t tx = 0; tx < columns; ++tx) {
            const std::size_t i = std::size_t(ty) * columns + tx;
            if (!check[i]) continue;
            const std::uint32_t x = tx * tile_side, y = ty * tile_side;
            if (x >= width_ || y >= height_) continue;
            const std::uint32_t w = std::min(tile_side, width_ - x), h = std::min(tile_side, height_ - y);
            for (std::uint32_t r = y; r < y + h && !out[i]; ++r)
                out[i] = std::memcmp(image.bytes.data() + std::size_t(r) * image.bytes_per_row + std::size_t(x) * 4,
                                     predicted_.data() + r * row + std::size_t(x) * 4, std::size_t(w) * 4) != 0;
        }
    return out;
}

std::optional<ProvenMove> MoveFinder::plan(const platform::ImageView& image, const TileGrid& grid) {
    const auto rects = grid.changed_rects();
    if (rects.empty()) return std::nullopt;
    std::uint32_t left = image.width, top = image.height, right = 0, bottom = 0;
    for (const auto& r : rects) {
        left = std::min(left, r.x), top = std::min(top, r.y);
        right = std::max(right, r.x + r.width), bottom = std::max(bottom, r.y + r.height);
    }
    const auto move = find(image, {left, top, right - left, bottom - top});
    if (!move) return std::nullopt;
    const auto& changed = grid.changed_tiles();
    auto tiles = still_different(image, *move, changed, grid.columns(), grid.rows());
    if (std::count(tiles.begin(), tiles.end(), 1) >= std::count(changed.begin(), changed.end(), 1)) return std::nullopt;
    return ProvenMove{*move, std::move(tiles)};
}

}  // namespace vantrel::capture
