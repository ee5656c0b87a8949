// What three desktop scenes cost on the wire, per way of sending them: whole
// JPEG pictures, JPEG areas (the viewer page before "lossless"), areas in
// the format their colours call for (with "lossless"), and those with
// scrolled content copied by the viewer (with "moves"). Then the real capture
// loop on a fake monitor: how long a still screen takes to become exact on
// the viewers, and the CPU it costs once it is.
// Usage: scene_bench. Prints two tables; CPU is this thread's (or process').
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "capture/encoder.hpp"
#include "capture/moves.hpp"
#include "capture/tiles.hpp"
#include "desktop_picture.hpp"
#include "fake_screen.hpp"
#include "platform/stop.hpp"
#include "text_picture.hpp"

namespace {

using namespace vantrel;
using bench::Picture;
using capture::CodecSet;
using capture::TileGrid;
using namespace std::chrono_literals;

constexpr int quality = 52;  // the medium setting's

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Scene {
    const char* name;
    double updates_per_second;
    std::function<Picture(std::uint32_t w, std::uint32_t h)> start;
    std::function<void(Picture&, int step)> change;
};

// Bytes and CPU per update of one way of sending.
struct Way {
    double bytes = 0, cpu = 0;
};

// As the capture loop decides: too many areas, or most of the screen, go out
// as one picture; with lossless, that picture too takes the format of its colours.
// With moves, a vertical move inside the changed area is copied by the
// viewer and only what it does not explain is encoded.
std::size_t send(capture::Encoders& encoders, const platform::ImageView& view, const TileGrid& grid, bool areas,
                 CodecSet codecs, capture::MoveFinder* moves = nullptr) {
    std::size_t bytes = 0;
    auto rects = areas ? grid.changed_rects() : std::vector<platform::PixelRect>{};
    if (moves && !rects.empty()) {
        // As the capture loop: after looks that found nothing, only every few
        // pictures; a move proven against the new picture, with what it leaves to send.
        if (!moves->worth_looking()) {
            moves->skipped();
        } else if (const auto proven = moves->plan(view, grid)) {
            rects = grid.rects_of(proven->tiles);
            bytes += 40;  // the copy's part of the text message
            moves->looked(true);
        } else {
            moves->looked(false);
        }
    }
    if (moves) {
        if (moves->worth_remembering())
            moves->remember(view);
        else
            moves->forget();
    }
    std::uint64_t changed_pixels = 0;
    for (const auto& r : rects) changed_pixels += std::uint64_t(r.width) * r.height;
    const bool most = rects.size() > 32 || changed_pixels * 2 > std::uint64_t(view.width) * view.height;
    if (!areas || most) rects = {{0, 0, view.width, view.height}};
    for (const auto& r : rects)
        if (auto e = encoders.encode(capture::crop(view, r), codecs, quality)) bytes += e->payload->size();
    return bytes;
}

// A terminal window on a plain desktop, a few pixels below the top edge and
// off the tile grid, as a user places one: what scrolls is only its inside.
struct TerminalWindow {
    std::uint32_t x, y, width, height;
    explicit TerminalWindow(const Picture& p) : x(37), y(5), width(p.width * 2 / 3), height(p.height * 3 / 4 / 16 * 16) {}
};

void blit(Picture& to, const Picture& from, std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t r = 0; r < from.height; ++r)
        std::copy_n(&from.bytes[r * from.bytes_per_row], std::size_t(from.width) * 4,
                    &to.bytes[(y + r) * to.bytes_per_row + std::size_t(x) * 4]);
}

void scenes_table() {
    const std::vector<Scene> scenes = {
        {"terminal, 20 lines/s", 20,
         [](std::uint32_t w, std::uint32_t h) { return bench::terminal_picture(w, h); },
         [](Picture& p, int step) {
             // Everything moves up one line; a new line appears at the bottom.
             const std::size_t line = 16 * p.bytes_per_row;
             std::copy(p.bytes.begin() + std::ptrdiff_t(line), p.bytes.end(), p.bytes.begin());
             bench::Lcg rng(std::uint32_t(step) * 7919u);
             bench::terminal_line(p, (p.height / 16 - 1) * 16, p.width, rng, {30, 30, 30});
         }},
        {"terminal window, 20 lines/s", 20,
         [](std::uint32_t w, std::uint32_t h) {
             Picture p{w, h, std::size_t(w) * 4, {}};
             p.bytes.assign(p.bytes_per_row * h, 0);
             p.fill(0, 0, w, h, 58, 110, 165);
             const TerminalWindow t(p);
             blit(p, bench::terminal_picture(t.width, t.height), t.x, t.y);
             return p;
         },
         [](Picture& p, int step) {
             const TerminalWindow t(p);
             for (std::uint32_t y = t.y; y + 16 < t.y + t.height; ++y)
                 std::copy_n(&p.bytes[(y + 16) * p.bytes_per_row + t.x * 4], std::size_t(t.width) * 4,
                             &p.bytes[y * p.bytes_per_row + t.x * 4]);
             Picture line{t.width, 16, std::size_t(t.width) * 4, std::vector<std::uint8_t>(std::size_t(t.width) * 64)};
             bench::Lcg rng(std::uint32_t(step) * 7919u);
             bench::terminal_line(line, 0, t.width, rng, {30, 30, 30});
             blit(p, line, t.x, t.y + t.height - 16);
         }},
        {"text page, smooth scroll", 30,
         [](std::uint32_t w, std::uint32_t h) { return bench::desktop_picture(w, h); },
         [](Picture& p, int step) {
             // The editor's text moves up 4 pixels a frame; new text comes in below.
             const std::uint32_t ex = p.width / 20 + 16, ey = p.height / 10 + 40, ew = p.width / 2 - 32,
                                 eh = p.height * 7 / 10 - 50;
             for (std::uint32_t y = ey; y + 4 < ey + eh; ++y)
                 std::copy_n(&p.bytes[(y + 4) * p.bytes_per_row + ex * 4], ew * 4, &p.bytes[y * p.bytes_per_row + ex * 4]);
             p.fill(ex, ey + eh - 4, ew, 4, 255, 255, 255);
             if (step % 4 == 0) {
                 bench::Lcg rng{std::uint32_t(step)};
                 bench::text_block(p, ex, ey + eh - 16, ew, 14, rng, 40);
             }
         }},
        {"full-screen motion", 30,
         [](std::uint32_t w, std::uint32_t h) { return bench::desktop_picture(w, h); },
         [](Picture& p, int step) {
             for (std::uint32_t y = 0; y < p.height; ++y)
                 for (std::uint32_t x = 0; x < p.width; ++x) {
                     const double fx = double(x) / p.width, fy = double(y) / p.height;
                     const double wave = 0.5 + 0.5 * std::sin(fx * 11.0 + step * 0.3 + std::cos(fy * 7.0 + step * 0.2));
                     p.put(x, y, std::uint8_t(40 + 150 * fx * wave), std::uint8_t(60 + 160 * (1 - fy) * wave),
                           std::uint8_t(90 + 120 * wave));
                 }
         }},
    };
    struct Size {
        std::uint32_t w, h;
    };
    const CodecSet jpeg = capture::jpeg_only, lossless = capture::jpeg_only | capture::codec_bit(Codec::png);
    std::printf("Scenes at q%d: kB per update, kB/s at the scene's rate, CPU ms per update (change check and encode)\n",
                quality);
    std::printf("%-28s %-10s | %9s %8s %6s | %9s %8s %6s | %9s %8s %6s | %9s %8s %6s\n", "scene", "size", "whole kB",
                "kB/s", "ms", "areas kB", "kB/s", "ms", "exact kB", "kB/s", "ms", "+moves kB", "kB/s", "ms");
    for (const auto& scene : scenes)
        for (const Size size : {Size{1280, 800}, Size{1920, 1200}}) {
            const int updates = 12;
            Way ways[4];
            for (int way = 0; way < 4; ++way) {
                Picture p = scene.start(size.w, size.h);
                TileGrid grid;
                capture::Encoders encoders;
                capture::MoveFinder moves;
                grid.update(p.view(), std::nullopt);
                moves.remember(p.view());
                for (int step = 1; step <= updates; ++step) {
                    scene.change(p, step);
                    const double t0 = thread_cpu_seconds();
                    grid.update(p.view(), std::nullopt);
                    ways[way].bytes += double(send(encoders, p.view(), grid, way > 0, way >= 2 ? lossless : jpeg,
                                                   way == 3 ? &moves : nullptr));
                    ways[way].cpu += thread_cpu_seconds() - t0;
                }
            }
            const std::string name = std::to_string(size.w) + "x" + std::to_string(size.h);
            std::printf("%-28s %-10s", scene.name, name.c_str());
            for (const auto& w : ways)
                std::printf(" | %9.1f %8.0f %6.2f", w.bytes / updates / 1024, w.bytes / updates / 1024 * scene.updates_per_second,
                            w.cpu / updates * 1e3);
            std::printf("\n");
        }
}

// The real loop: a text screen with a photo in it changes once and then
// stands still; how long until the last lossless area is out, and what the
// still screen costs afterwards.
void still_screen() {
    std::printf("\nStill screen, capture loop at 30 fps on a fake monitor that reports what was drawn\n");
    std::printf("%-12s %22s %22s %18s\n", "size", "exact after (ms)", "bytes to get there", "CPU once exact");
    for (const auto& [w, h] : {std::pair{1280u, 800u}, std::pair{1920u, 1200u}}) {
        auto screen = std::make_shared<fakes::FakeScreen>();
        const Picture text = bench::terminal_picture(w, h);
        const Picture desk = bench::desktop_picture(w, h);
        fakes::FakeImage img{w, h, text.bytes_per_row, text.bytes};
        // The desktop's photo-like window over the terminal.
        for (std::uint32_t y = h / 6; y < h / 6 + h / 2; ++y)
            std::copy_n(&desk.bytes[y * desk.bytes_per_row + (w / 2 + w / 12) * 4], (w / 3) * 4,
                        &img.bytes[y * img.bytes_per_row + (w / 2 + w / 12) * 4]);
        screen->set_image(1, img);
        screen->set_bounds(1, platform::Rect{0, 0, double(w), double(h)});
        screen->report_damage();
        auto demand = std::make_shared<StreamDemand>();
        demand->region_viewers = 1;
        demand->lossless_viewers = 1;
        demand->move_viewers = 1;  // as the viewer page announces
        auto [tx, rx] = make_broadcast<Frame>(frame_channel_capacity);
        const auto t0 = std::chrono::steady_clock::now();
        StoppableThread loop([capturer = screen->open_capturer(1), tx = tx, demand](StopToken stop) mutable {
            capture::start(std::move(capturer), 1, 30, quality, std::move(stop), std::move(tx), demand);
        });
        // Exact once an update carries only PNG areas and nothing follows for a second.
        auto last_exact = t0;
        std::size_t bytes = 0;
        bool lossy_pending = true;
        const auto deadline = t0 + 10s;
        auto quiet_since = t0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto got = rx.try_recv(); got && std::holds_alternative<Frame>(*got)) {
                const auto& f = std::get<Frame>(*got);
                if (f.jpeg) bytes += f.jpeg->size(), lossy_pending = true;
                if (f.regions) {
                    bool any_lossy = false;
                    for (const auto& r : *f.regions) bytes += r.payload->size(), any_lossy |= r.codec == Codec::jpeg;
                    lossy_pending = any_lossy;
                }
                if (!lossy_pending) last_exact = std::chrono::steady_clock::now();
                quiet_since = std::chrono::steady_clock::now();
                continue;
            }
            if (!lossy_pending && std::chrono::steady_clock::now() - quiet_since > 1s) break;
            std::this_thread::sleep_for(1ms);
        }
        // The loop alone runs now (this thread sleeps): its share of a core over three seconds.
        const double c0 = process_cpu_seconds();
        std::this_thread::sleep_for(3s);
        const double cpu = (process_cpu_seconds() - c0) / 3.0 * 100;
        loop.request_stop();
        loop.join();
        const std::string name = std::to_string(w) + "x" + std::to_string(h);
        if (lossy_pending)
            std::printf("%-12s %22s %22zu %17.2f%%\n", name.c_str(), "never", bytes, cpu);
        else
            std::printf("%-12s %22.0f %22zu %17.2f%%\n", name.c_str(),
                        std::chrono::duration<double, std::milli>(last_exact - t0).count(), bytes, cpu);
    }
}

}  // namespace

int main() {
    scenes_table();
    still_screen();
}
