// Per-frame cost of the capture loop's two big steps on desktop-like
// pictures: the FNV-1a change check (every iteration) and the JPEG encode
// (changed pictures only), with a closing table of their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "capture/fnv1a.hpp"
#include "capture/jpeg_encoder.hpp"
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

void hash_frame(benchmark::State& state, const Picture& picture) {
    for (auto _ : state) {
        std::uint64_t hash = vantrel::capture::fnv1a64(picture.bytes);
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
        jpeg_size = (*jpeg)->size();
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

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.benchmark_name();
            // CPU time: on a shared machine the wall clock mostly measures the neighbours.
            ms_per_frame[name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            if (auto it = run.counters.find("jpeg_kB"); it != run.counters.end()) jpeg_kb[name] = it->second;
        }
    }
};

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
        for (int q : qualities)
            benchmark::RegisterBenchmark(encode_name(sizes[i], q).c_str(), encode_frame, std::cref(picture), q)
                ->Unit(benchmark::kMillisecond);
    }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    benchmark::Shutdown();
    return 0;
}
