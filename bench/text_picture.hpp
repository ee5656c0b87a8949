// A terminal full of text as an encoder sees it: a dark background, lines of
// 8 x 16 glyph cells in a few syntax colours, each stroke with anti-aliased
// edges (a blend of ink and background), so a line holds a few dozen colours.
#pragma once

#include <cstdint>

#include "desktop_picture.hpp"

namespace vantrel::bench {

struct Ink {
    std::uint8_t r, g, b;
};

// Ink blended over the background at alpha / 4.
inline void blend(Picture& p, std::uint32_t x, std::uint32_t y, Ink ink, Ink bg, int alpha) {
    const auto mix = [&](std::uint8_t a, std::uint8_t b) { return std::uint8_t((a * alpha + b * (4 - alpha)) / 4); };
    p.put(x, y, mix(ink.r, bg.r), mix(ink.g, bg.g), mix(ink.b, bg.b));
}

// One line of text at row y (16 pixels high) across the given width.
inline void terminal_line(Picture& p, std::uint32_t y, std::uint32_t width, Lcg& rng, Ink bg) {
    static constexpr Ink inks[] = {{204, 204, 204}, {106, 153, 85}, {86, 156, 214}, {206, 145, 120}, {220, 220, 170}};
    p.fill(0, y, width, 16, bg.r, bg.g, bg.b);
    std::uint32_t x = 8;
    const std::uint32_t end = width - 8 - rng.next() % (width / 2);
    while (x + 8 <= end) {
        const Ink ink = inks[rng.next() % 5];
        const std::uint32_t word = 2 + rng.next() % 8;
        for (std::uint32_t c = 0; c < word && x + 8 <= end; ++c, x += 8) {
            const std::uint32_t shape = rng.next();
            const std::uint32_t top = shape & 1 ? 3 : 6;
            for (std::uint32_t yy = y + top; yy < y + 13; ++yy) {
                if (shape & 2) blend(p, x + 1, yy, ink, bg, 4), blend(p, x + 2, yy, ink, bg, 1);
                if (shape & 4) blend(p, x + 5, yy, ink, bg, 4), blend(p, x + 4, yy, ink, bg, 2);
            }
            for (std::uint32_t xx = x + 1; xx < x + 6; ++xx) {
                if (shape & 8) blend(p, xx, y + 6, ink, bg, 3), blend(p, xx, y + 7, ink, bg, 1);
                if (shape & 16) blend(p, xx, y + 12, ink, bg, 4);
            }
        }
        x += 8;
    }
}

inline Picture terminal_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 7) {
    Picture p{w, h, std::size_t(w) * 4, {}};
    p.bytes.assign(p.bytes_per_row * h, 0);
    Lcg rng(seed);
    for (std::uint32_t y = 0; y + 16 <= h; y += 16) terminal_line(p, y, w, rng, {30, 30, 30});
    return p;
}

}  // namespace vantrel::bench
