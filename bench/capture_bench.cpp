// Per-frame cost of the capture loop's steps on desktop-like pictures: the
// change check (the former whole-picture FNV-1a, now XXH3 over tiles), the
// JPEG encode, and both together for a fully changed picture; closing tables
// give their ratios and the bytes per update of three scenes with and
// without changed areas.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "fnv1a.hpp"
#include "capture/jpeg_encoder.hpp"
#include "capture/tiles.hpp"
#include "desktop_picture.hpp"

namespace {

using vantrel::bench::desktop_picture;
using vantrel::bench::Picture;

struct Size {
    std::uint32_t w, h;
    std::string name() const { return std::to_string(w) + "x" + std::to_string(h); }
};
constexpr Size sizes[] = {{1280, 800}, {1920, 1200}, {2560, 1600}};
constexpr int qualities[] = {40, 52, 60};

std::string hash_name(const Size& s) { return "fnv1a/" + s.name(); }
std::string encode_name(const Size& s, int q) { return "jpeg/" + s.name() + "/q" + std::to_string(q); }
std::string tiles_name(const Size& s) { return "xxh3_tiles/" + s.name(); }
std::string pipeline_name(const Size& s) { return "tiles+jpeg/" + s.name() + "/q52"; }

// Every tile compared, as for a capturer without damage.
void hash_tiles(benchmark::State& state, const Picture& picture) {
    vantrel::capture::TileGrid grid;
    grid.update(picture.view(), std::nullopt);
    for (auto _ : state) {
        bool changed = grid.update(picture.view(), std::nullopt);
        benchmark::DoNotOptimize(changed);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(picture.bytes.size()));
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A fully changed picture: every tile compared and found changed, then
// encoded whole. Each step's CPU time is also kept apart, so that the ratio
// of check and encode to the encode alone comes from the very same frames:
// between separate runs, neighbours on a shared machine shift it more than
// the check costs.
void tiles_and_encode(benchmark::State& state, const Picture& picture) {
    vantrel::capture::TileGrid grid;
    vantrel::capture::JpegEncoder encoder;
    double check = 0, encode = 0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        grid.forget();
        bool changed = grid.update(picture.view(), std::nullopt);
        const double t1 = thread_cpu_seconds();
        auto jpeg = encoder.encode(picture.view(), 52);
        const double t2 = thread_cpu_seconds();
        check += t1 - t0;
        encode += t2 - t1;
        benchmark::DoNotOptimize(changed);
        benchmark::DoNotOptimize(jpeg);
    }
    if (encode > 0) state.counters["same_run_ratio"] = (check + encode) / encode;
}

void hash_frame(benchmark::State& state, const Picture& picture) {
    for (auto _ : state) {
        std::uint64_t hash = vantrel::bench::fnv1a64(picture.bytes);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(picture.bytes.size()));
}

void encode_frame(benchmark::State& state, const Picture& picture, int quality) {
    vantrel::capture::JpegEncoder encoder;
    std::size_t jpeg_size = 0;
    for (auto _ : state) {
        auto jpeg = encoder.encode(picture.view(), quality);
        if (!jpeg) {
            state.SkipWithError(jpeg.error().c_str());
            return;
        }
        jpeg_size = jpeg->payload->size();
        benchmark::DoNotOptimize(jpeg);
    }
    state.counters["jpeg_kB"] = double(jpeg_size) / 1024.0;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(picture.bytes.size()));
}

// Prints the usual table and keeps each run's time per frame for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    std::map<std::string, double> ms_per_frame;
    std::map<std::string, double> jpeg_kb;
    std::map<std::string, double> same_run_ratio;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            // With --benchmark_repetitions the median (reported after the
            // repetitions) stands for the run: neighbours' bursts skew single runs.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = run.run_name.str();
            // CPU time: on a shared machine the wall clock mostly measures the neighbours.
            ms_per_frame[name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            if (auto it = run.counters.find("jpeg_kB"); it != run.counters.end()) jpeg_kb[name] = it->second;
            if (auto it = run.counters.find("same_run_ratio"); it != run.counters.end())
                same_run_ratio[name] = it->second;
        }
    }
};

// Bytes sent per update at q52 for scenes of a 1280x800 desktop: the whole
// picture (what a viewer without "regions" gets) against the changed areas.
void print_scenes() {
    using vantrel::capture::TileGrid;
    const auto base = desktop_picture(1280, 800);
    struct Scene {
        const char* name;
        void (*change)(Picture&, int step);
    };
    const Scene scenes[] = {
        {"full-screen flat rectangles",
         [](Picture& p, int step) {
             for (std::uint32_t i = 0; i < 12; ++i) {
                 const auto c = std::uint8_t(step * 37 + i * 19);
                 p.fill((i * 97 + step * 53) % 1100, (i * 61 + step * 29) % 640, 180, 160, c, std::uint8_t(255 - c),
                        std::uint8_t(c / 2));
             }
         }},
        {"scrolling text page",
         [](Picture& p, int step) {
             // The editor's text moves up one line; a new line appears at the bottom.
             const std::uint32_t ex = 64, ey = 80 + 40, ew = 640, eh = 560 - 50;
             for (std::uint32_t y = ey; y + 16 < ey + eh; ++y)
                 std::copy_n(&p.bytes[(y + 16) * p.bytes_per_row + ex * 4], ew * 4, &p.bytes[y * p.bytes_per_row + ex * 4]);
             p.fill(ex, ey + eh - 16, ew, 16, 255, 255, 255);
             vantrel::bench::Lcg rng{std::uint32_t(step)};
             vantrel::bench::text_block(p, ex + 16, ey + eh - 16, ew - 32, 14, rng, 40);
         }},
        {"one changed line",
         [](Picture& p, int step) {
             p.fill(80, 300, 600, 14, 255, 255, 255);
             vantrel::bench::Lcg rng{std::uint32_t(step + 99)};
             vantrel::bench::text_block(p, 80, 300, 600, 14, rng, 40);
         }},
    };
    std::printf("\nBytes per update, 1280x800 at q52, mean of 10 updates\n");
    std::printf("%-28s %12s %14s %8s %8s\n", "scene", "whole kB", "regions kB", "rects", "share");
    for (const auto& scene : scenes) {
        Picture p = base;
        TileGrid grid;
        vantrel::capture::JpegEncoder encoder;
        grid.update(p.view(), std::nullopt);
        double whole = 0, regions = 0, rects = 0;
        const int updates = 10;
        for (int step = 1; step <= updates; ++step) {
            scene.change(p, step);
            grid.update(p.view(), std::nullopt);
            if (auto jpeg = encoder.encode(p.view(), 52)) whole += double(jpeg->payload->size());
            const auto changed = grid.changed_rects();
            // As the loop does: too many areas or most of the screen go out whole.
            const bool as_whole = changed.size() > 32 || grid.changed_pixels() * 2 > std::uint64_t(p.width) * p.height;
            if (as_whole) {
                if (auto jpeg = encoder.encode(p.view(), 52)) regions += double(jpeg->payload->size());
                rects += 1;
                continue;
            }
            for (const auto& r : changed)
                if (auto jpeg = encoder.encode(vantrel::capture::crop(p.view(), r), 52)) regions += double(jpeg->payload->size());
            rects += double(changed.size());
        }
        std::printf("%-28s %12.1f %14.1f %8.1f %7.1f%%\n", scene.name, whole / updates / 1024, regions / updates / 1024,
                    rects / updates, whole > 0 ? 100 * regions / whole : 0.0);
    }
}

void print_summary(const SummaryReporter& r) {
    const auto get = [](const std::map<std::string, double>& m, const std::string& k) {
        auto it = m.find(k);
        return it == m.end() ? -1.0 : it->second;
    };
    std::printf("\nPer frame, ms of CPU time on one thread; ratio = hash time / encode time\n");
    std::printf("%-10s %8s | %8s %8s %8s | %7s %7s %7s | %8s %8s %8s\n", "picture", "fnv1a", "jpeg q40", "q52", "q60",
                "ratio40", "ratio52", "ratio60", "kB q40", "kB q52", "kB q60");
    for (const auto& s : sizes) {
        const double hash = get(r.ms_per_frame, hash_name(s));
        std::printf("%-10s %8.3f |", s.name().c_str(), hash);
        for (int q : qualities) std::printf(" %8.3f", get(r.ms_per_frame, encode_name(s, q)));
        std::printf(" |");
        for (int q : qualities) {
            const double enc = get(r.ms_per_frame, encode_name(s, q));
            std::printf(" %7.3f", enc > 0 && hash > 0 ? hash / enc : -1.0);
        }
        std::printf(" |");
        for (int q : qualities) std::printf(" %8.1f", get(r.jpeg_kb, encode_name(s, q)));
        std::printf("\n");
    }
    std::printf("\nFully changed picture at q52, ms of CPU time: change check + encode against the bare encode\n");
    std::printf("(ratio: of the separate runs; same-run ratio: both steps timed apart within the tiles+jpeg run)\n");
    std::printf("%-10s %10s %10s %10s %10s %8s %14s\n", "picture", "fnv1a", "xxh3 tiles", "jpeg", "tiles+jpeg", "ratio",
                "same-run ratio");
    for (const auto& s : sizes) {
        const double enc = get(r.ms_per_frame, encode_name(s, 52));
        const double both = get(r.ms_per_frame, pipeline_name(s));
        std::printf("%-10s %10.3f %10.3f %10.3f %10.3f %8.3f %14.3f\n", s.name().c_str(),
                    get(r.ms_per_frame, hash_name(s)), get(r.ms_per_frame, tiles_name(s)), enc, both,
                    enc > 0 && both > 0 ? both / enc : -1.0, get(r.same_run_ratio, pipeline_name(s)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::vector<Picture> pictures;
    pictures.reserve(std::size(sizes));
    for (const auto& s : sizes) pictures.push_back(desktop_picture(s.w, s.h));

    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const Picture& picture = pictures[i];
        benchmark::RegisterBenchmark(hash_name(sizes[i]).c_str(), hash_frame, std::cref(picture))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(tiles_name(sizes[i]).c_str(), hash_tiles, std::cref(picture))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(pipeline_name(sizes[i]).c_str(), tiles_and_encode, std::cref(picture))
            ->Unit(benchmark::kMillisecond);
        for (int q : qualities)
            benchmark::RegisterBenchmark(encode_name(sizes[i], q).c_str(), encode_frame, std::cref(picture), q)
                ->Unit(benchmark::kMillisecond);
    }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    print_scenes();
    benchmark::Shutdown();
    return 0;
}
