// A deterministic BGRX picture that looks like a desktop to an encoder: flat
// background and bars, windows with text-like strokes, a smooth photo-like
// region and a few icons. Never noise, so that timings match real screens.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/screen.hpp"

namespace vantrel::bench {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bytes_per_row = 0;
    std::vector<std::uint8_t> bytes;

    platform::ImageView view() const { return {width, height, bytes_per_row, bytes}; }

    void put(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        if (x >= width || y >= height) return;
        auto* p = &bytes[y * bytes_per_row + std::size_t(x) * 4];
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF;
    }
    void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
              std::uint8_t b) {
        for (std::uint32_t y = y0; y < y0 + h; ++y)
            for (std::uint32_t x = x0; x < x0 + w; ++x) put(x, y, r, g, b);
    }
};

// Small deterministic generator for glyph shapes and word lengths.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() { return state_ = state_ * 1664525u + 1013904223u, state_ >> 8; }

private:
    std::uint32_t state_;
};

// Lines of 8 x 12 glyph cells with 1-pixel strokes, words separated by spaces.
inline void text_block(Picture& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, Lcg& rng,
                       std::uint8_t ink) {
    for (std::uint32_t line = y0; line + 12 <= y0 + h; line += 16) {
        std::uint32_t x = x0;
        const std::uint32_t line_end = x0 + w - (rng.next() % (w / 3 + 1));
        while (x + 8 <= line_end) {
            const std::uint32_t word = 2 + rng.next() % 8;
            for (std::uint32_t c = 0; c < word && x + 8 <= line_end; ++c, x += 8) {
                const std::uint32_t shape = rng.next();
                const std::uint32_t top = shape & 1 ? 2 : 5;  // ascenders on some glyphs
                for (std::uint32_t y = line + top; y < line + 11; ++y) {
                    if (shape & 2) p.put(x + 1, y, ink, ink, ink);
                    if (shape & 4) p.put(x + 5, y, ink, ink, ink);
                }
                for (std::uint32_t xx = x + 1; xx < x + 6; ++xx) {
                    if (shape & 8) p.put(xx, line + 5, ink, ink, ink);
                    if (shape & 16) p.put(xx, line + 10, ink, ink, ink);
                    if (shape & 32) p.put(xx, line + 7, ink, ink, ink);
                }
            }
            x += 8;  // space
        }
    }
}

inline Picture desktop_picture(std::uint32_t w, std::uint32_t h) {
    Picture p{w, h, std::size_t(w) * 4, {}};
    p.bytes.assign(p.bytes_per_row * h, 0);
    Lcg rng(12345);

    p.fill(0, 0, w, h, 38, 84, 124);         // flat wallpaper
    p.fill(0, 0, w, 28, 236, 236, 236);      // menu bar
    text_block(p, 12, 8, w / 3, 14, rng, 30);

    // An editor window full of text.
    const std::uint32_t ex = w / 20, ey = h / 10, ew = w / 2, eh = h * 7 / 10;
    p.fill(ex, ey, ew, 30, 214, 214, 214);   // title bar
    p.fill(ex, ey + 30, ew, eh - 30, 255, 255, 255);
    text_block(p, ex + 16, ey + 40, ew - 32, eh - 50, rng, 40);

    // A viewer window with a photo-like smooth region.
    const std::uint32_t vx = w / 2 + w / 12, vy = h / 6, vw = w / 3, vh = h / 2;
    p.fill(vx, vy, vw, 30, 214, 214, 214);
    for (std::uint32_t y = vy + 30; y < vy + vh; ++y)
        for (std::uint32_t x = vx; x < vx + vw; ++x) {
            const double fx = double(x - vx) / vw, fy = double(y - vy) / vh;
            const double sky = 1.0 - fy;
            const double hill = 0.5 + 0.5 * std::sin(fx * 9.0 + std::cos(fy * 5.0) * 2.0);
            const auto r = std::uint8_t(60 + 120 * sky * fx + 50 * hill * fy);
            const auto g = std::uint8_t(90 + 100 * sky + 40 * hill * fy);
            const auto b = std::uint8_t(110 + 140 * sky * (1.0 - fx * 0.5) - 30 * hill * fy);
            p.put(x, y, r, g, b);
        }
    text_block(p, vx, vy + vh + 10, vw, 40, rng, 230);  // caption on the wallpaper

    // A dock of icons.
    const std::uint32_t dock_y = h - 64;
    p.fill(w / 4, dock_y, w / 2, 60, 70, 70, 80);
    for (std::uint32_t i = 0; i < (w / 2 - 16) / 56; ++i) {
        const auto shade = std::uint8_t(40 + 23 * i);
        p.fill(w / 4 + 8 + i * 56, dock_y + 6, 48, 48, shade, std::uint8_t(255 - shade), std::uint8_t(128 + i * 9));
    }
    return p;
}

}  // namespace vantrel::bench
