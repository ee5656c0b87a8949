// CPU cost of the capture loop while nothing on the monitor moves: one
// watching viewer, 10 s per row, on a 1280x800 monitor of the dummy Xorg
// server. With XDamage the loop only wakes, asks and sleeps; without it (the
// fallback of capturers that cannot tell) it captures and compares every
// tile at every interval.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "capture/capture.hpp"
#include "platform/linux/x11/x11_backend.hpp"
#include "platform/stop.hpp"
#include "x11_screen.hpp"

namespace {

using namespace std::chrono_literals;

std::string bench_display() {
    const char* path = std::getenv("VANTREL_X_DISPLAY_FILE");
    std::ifstream in(path ? path : "");
    std::string name;
    if (!(in >> name)) throw std::runtime_error("no X display: run through the run_benchmarks_x11 target");
    return name;
}

// Hides the damage of the capturer it wraps, as a capturer without damage would.
class WithoutDamage final : public vantrel::platform::DisplayCapturer {
public:
    explicit WithoutDamage(std::unique_ptr<DisplayCapturer> inner) : inner_(std::move(inner)) {}
    std::optional<vantrel::platform::ImageView> capture() override { return inner_->capture(); }
    std::optional<vantrel::platform::Point> pointer() override { return inner_->pointer(); }

private:
    std::unique_ptr<DisplayCapturer> inner_;
};

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Percent of one core that the loop used over the run, and the frames it published.
std::pair<double, int> still_run(std::unique_ptr<vantrel::platform::DisplayCapturer> capturer, std::uint32_t fps,
                                 std::uint8_t quality) {
    auto [tx, rx] = vantrel::make_broadcast<vantrel::Frame>(vantrel::frame_channel_capacity);
    auto demand = std::make_shared<vantrel::StreamDemand>();
    demand->whole_picture_viewers = 1;
    vantrel::StoppableThread loop([&, tx = tx](vantrel::StopToken stop) mutable {
        vantrel::capture::start(std::move(capturer), 1.0, fps, quality, stop, std::move(tx), demand);
    });
    // The first picture goes out at once; the still screen is measured after it.
    std::this_thread::sleep_for(1s);
    while (rx.try_recv()) {
    }
    const auto cpu0 = process_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    int frames = 0;
    while (std::chrono::steady_clock::now() - t0 < 10s) {
        while (auto got = rx.try_recv()) frames += std::holds_alternative<vantrel::Frame>(*got);
        std::this_thread::sleep_for(50ms);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = process_cpu_seconds() - cpu0;
    loop.request_stop();
    loop.join();
    return {100.0 * cpu / wall, frames};
}

}  // namespace

int main() {
    const std::string display = bench_display();
    auto backend = vantrel::platform::make_x11_backend(display);
    auto monitor = backend.monitors->create(1280, 800);
    if (!monitor) {
        std::fprintf(stderr, "x11_still_bench: %s\n", monitor.error().c_str());
        return 1;
    }
    const auto id = (*monitor)->display_id();
    std::printf("Still 1280x800 screen, one viewer, 10 s each: CPU of the whole process (loop + this reader)\n");
    std::printf("%-32s %10s %10s\n", "change detection", "% of core", "frames");
    struct Row {
        const char* name;
        bool damage;
        std::uint32_t fps;
        std::uint8_t quality;
    };
    const Row rows[] = {{"XDamage, medium (30 fps)", true, 30, 52},
                        {"XDamage, high (60 fps)", true, 60, 60},
                        {"XXH3 tiles, medium (30 fps)", false, 30, 52},
                        {"XXH3 tiles, high (60 fps)", false, 60, 60}};
    for (const auto& row : rows) {
        auto capturer =
            vantrel::platform::x11::open_x11_capturer(display, id, vantrel::platform::x11::CaptureMethod::shared_memory);
        if (!capturer) {
            std::fprintf(stderr, "x11_still_bench: cannot capture the monitor\n");
            return 1;
        }
        if (!row.damage) capturer = std::make_unique<WithoutDamage>(std::move(capturer));
        const auto [percent, frames] = still_run(std::move(capturer), row.fps, row.quality);
        std::printf("%-32s %10.2f %10d\n", row.name, percent, frames);
    }
    return 0;
}
