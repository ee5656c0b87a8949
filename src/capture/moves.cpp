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
    const std::int64_t first = std::max<std::int64_t>(0, -best), end = std::min<std::int64_t>(box.height, box.height - best);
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
    std::vector<std::uint8_t> out(tiles.size(), 0);
    for (std::uint32_t ty = 0; ty < rows; ++ty)
        for (std::uint32_t tx = 0; tx < columns; ++tx) {
            const std::size_t i = std::size_t(ty) * columns + tx;
            if (i >= tiles.size() || !tiles[i]) continue;
            const std::uint32_t x = tx * tile_side, y = ty * tile_side;
            const std::uint32_t w = std::min(tile_side, width_ - x), h = std::min(tile_side, height_ - y);
            for (std::uint32_t r = y; r < y + h && !out[i]; ++r)
                out[i] = std::memcmp(image.bytes.data() + std::size_t(r) * image.bytes_per_row + std::size_t(x) * 4,
                                     predicted_.data() + r * row + std::size_t(x) * 4, std::size_t(w) * 4) != 0;
        }
    return out;
}

}  // namespace vantrel::capture
