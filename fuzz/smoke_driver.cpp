// Runs a fuzz target without libFuzzer, for the test build: every seed of
// its corpus, then a fixed number of inputs mutated from the seeds by a
// seeded generator, so that a run is repeatable. A failure aborts under the
// sanitizers like a finding of the real fuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

void run(const Input& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

Input mutate(const std::vector<Input>& seeds, std::mt19937_64& random) {
    Input in = seeds[random() % seeds.size()];
    const int steps = 1 + int(random() % 8);
    for (int s = 0; s < steps; ++s) {
        const auto pos = [&] { return in.empty() ? 0 : std::size_t(random() % (in.size() + 1)); };
        switch (random() % 6) {
        case 0:  // flip a bit
            if (!in.empty()) in[random() % in.size()] ^= std::uint8_t(1u << (random() % 8));
            break;
        case 1:  // a byte of any value
            in.insert(in.begin() + std::ptrdiff_t(pos()), std::uint8_t(random()));
            break;
        case 2:  // drop a stretch
            if (!in.empty()) {
                const auto at = random() % in.size();
                const auto n = std::min<std::size_t>(in.size() - at, 1 + random() % 16);
                in.erase(in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + n));
            }
            break;
        case 3: {  // repeat a stretch, as nesting and long fields come about
            if (in.empty()) break;
            const auto at = random() % in.size();
            const auto n = std::min<std::size_t>(in.size() - at, 1 + random() % 8);
            const Input piece(in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + n));
            for (int r = int(random() % 64); r > 0; --r) in.insert(in.begin() + std::ptrdiff_t(at), piece.begin(), piece.end());
            break;
        }
        case 4: {  // splice in part of another seed
            const auto& other = seeds[random() % seeds.size()];
            if (other.empty()) break;
            const auto at = random() % other.size();
            in.insert(in.begin() + std::ptrdiff_t(pos()), other.begin() + std::ptrdiff_t(at), other.end());
            break;
        }
        default:  // cut the end off
            in.resize(pos());
            break;
        }
    }
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR RUNS\n", argv[0]);
        return 2;
    }
    std::vector<Input> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream file(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", argv[1]);
        return 2;
    }
    for (const auto& seed : seeds) run(seed);
    std::mt19937_64 random(20261216);
    const long runs = std::strtol(argv[2], nullptr, 10);
    for (long i = 0; i < runs; ++i) run(mutate(seeds, random));
    std::printf("%zu seeds and %ld mutated inputs without a finding\n", seeds.size(), runs);
    return 0;
}
