// Capture cost per frame on the dummy Xorg server, for tablet-sized virtual
// monitors, through shared memory and through plain GetImage, with a memcpy
// of the same picture as the memory-bandwidth reference.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/linux/x11/x11_backend.hpp"
#include "x11_screen.hpp"

namespace {

using vantrel::platform::x11::CaptureMethod;

// Reads the X display name from the file named by VANTREL_X_DISPLAY_FILE; if the variable is
// unset, an empty path is opened, the read fails and it throws.
std::string bench_display() {
    const char* path = std::getenv("VANTREL_X_DISPLAY_FILE");
    std::ifstream in(path ? path : "");
    std::string name;
    if (!(in >> name)) throw std::runtime_error("no X display: run through the run_benchmarks_x11 target");
    return name;
}

// One monitor per size for the whole run: creating one costs far more than a frame.
struct Desk {
    // Members initialise in declaration order, so display must stay above backend, which is built
    // from it.
    std::string display = bench_display();
    vantrel::platform::X11Backend backend = vantrel::platform::make_x11_backend(display);
    std::map<std::pair<int, int>, std::unique_ptr<vantrel::platform::VirtualMonitor>> monitors;

    // Returns the display id of a monitor of this size, reusing a cached one; a new size destroys
    // the cached monitor before creating its own.
    std::uint32_t monitor(int width, int height) {
        if (auto it = monitors.find({width, height}); it != monitors.end()) return it->second->display_id();
        monitors.clear();  // one at a time: the dummy framebuffer holds only so much
        auto created = backend.monitors->create(std::uint32_t(width), std::uint32_t(height));
        if (!created) throw std::runtime_error(created.error());
        return monitors.emplace(std::pair{width, height}, std::move(*created)).first->second->display_id();
    }
};

// Built once, on first use; if bench_display throws, the exception reaches capture's catch and no
// Desk is stored, so the next call tries again.
Desk& desk() {
    static Desk d;
    return d;
}

void capture(benchmark::State& state, CaptureMethod method) {
    int width = int(state.range(0)), height = int(state.range(1));
    std::uint32_t id = 0;
    try {
        id = desk().monitor(width, height);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // One capturer per benchmark run; the capture before the loop checks that the method works and
    // keeps that first frame out of the timing.
    auto capturer = vantrel::platform::x11::open_x11_capturer(desk().display, id, method);
    if (!capturer || !capturer->capture()) {
        state.SkipWithError("cannot capture the monitor");
        return;
    }
    for (auto _ : state) {
        auto image = capturer->capture();
        if (!image) {
            state.SkipWithError("capture failed");
            return;
        }
        benchmark::DoNotOptimize(image->bytes.data());
    }
    // Counts 4 bytes per pixel, e.g. 1920 x 1200 x 4 = 9,216,000 bytes per iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * width * height * 4);
}

void BM_capture_shm(benchmark::State& state) { capture(state, CaptureMethod::shared_memory); }
void BM_capture_get_image(benchmark::State& state) { capture(state, CaptureMethod::get_image); }

// Copies the same byte count as a capture of that size, so its throughput is the ceiling the
// capture rows compare against.
void BM_memcpy_reference(benchmark::State& state) {
    std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * 4;
    std::vector<std::uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // ClobberMemory keeps the copy from being dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void sizes(benchmark::internal::Benchmark* b) {
    // Real time, not CPU time, because the capturer spends much of each frame waiting on the X
    // server.
    b->ArgNames({"w", "h"})->Args({1920, 1200})->Args({2560, 1600})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_capture_shm)->Apply(sizes);
BENCHMARK(BM_capture_get_image)->Apply(sizes);
BENCHMARK(BM_memcpy_reference)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
