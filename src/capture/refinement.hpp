// Which tiles the viewers hold only as lossy pictures, and since when each
// has stood still: a tile left alone for a moment is sent again lossless, so
// that a still screen ends exact on the tablet.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "capture/tiles.hpp"

namespace vantrel::capture {

// How long a lossy tile must stand still before it is sent again lossless:
// long enough that typing or scrolling does not send each picture twice.
inline constexpr std::chrono::milliseconds refine_after{300};

class Refinement {
public:
    using Clock = std::chrono::steady_clock;

    // The viewers now hold the picture in r, lossy or exact, as sent at now.
    void sent(const TileGrid& grid, const platform::PixelRect& r, bool lossy, Clock::time_point now) {
        const std::size_t tiles = std::size_t(grid.columns()) * grid.rows();
        if (lossy_.size() != tiles) {
            lossy_.assign(tiles, 0);
            sent_at_.assign(tiles, now);
        }
        if (r.width == 0 || r.height == 0) return;
        const std::uint32_t last_column = (r.x + r.width - 1) / tile_side, last_row = (r.y + r.height - 1) / tile_side;
        for (std::uint32_t ty = r.y / tile_side; ty <= last_row && ty < grid.rows(); ++ty)
            for (std::uint32_t tx = r.x / tile_side; tx <= last_column && tx < grid.columns(); ++tx) {
                const std::size_t i = std::size_t(ty) * grid.columns() + tx;
                lossy_[i] = lossy;
                sent_at_[i] = now;
            }
    }

    // A move copied what the viewers hold: where it lands is lossy when any of
    // what it copies from was (a tile that is new anyway is sent after this).
    void moved(const TileGrid& grid, const AreaCopy& move, Clock::time_point now) {
        if (lossy_.size() != std::size_t(grid.columns()) * grid.rows()) return;
        bool lossy = false;
        const std::uint32_t last_column = (move.source.x + move.source.width - 1) / tile_side;
        const std::uint32_t last_row = (move.source.y + move.source.height - 1) / tile_side;
        for (std::uint32_t ty = move.source.y / tile_side; ty <= last_row && ty < grid.rows(); ++ty)
            for (std::uint32_t tx = move.source.x / tile_side; tx <= last_column && tx < grid.columns(); ++tx)
                lossy = lossy || lossy_[std::size_t(ty) * grid.columns() + tx];
        if (lossy) sent(grid, {move.x, move.y, move.source.width, move.source.height}, true, now);
    }

    // The lossy tiles that stood still long enough, as flags per tile; empty when none.
    std::vector<std::uint8_t> due(Clock::time_point now) const {
        std::vector<std::uint8_t> flags(lossy_.size(), 0);
        bool any = false;
        for (std::size_t i = 0; i < lossy_.size(); ++i)
            if (lossy_[i] && now - sent_at_[i] >= refine_after) flags[i] = 1, any = true;
        if (!any) flags.clear();
        return flags;
    }

    // Nothing is known to be held: after a new size, or when nobody can take
    // lossless pictures, no refinement is due.
    void forget() {
        lossy_.clear();
        sent_at_.clear();
    }

private:
    std::vector<std::uint8_t> lossy_;
    std::vector<Clock::time_point> sent_at_;
};

}  // namespace vantrel::capture
