// Test helpers around the test run's sound server: the command-line tools
// (pactl, paplay, parec, sox), a tone player and the tone measurements.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel::testing_pulse {

// The standard output of a shell command; empty when it fails.
inline std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

inline std::vector<std::vector<std::string>> table(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (!cells.empty()) rows.push_back(std::move(cells));
    }
    return rows;
}

inline std::string default_sink() {
    std::string name = run("pactl get-default-sink");
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    return name;
}

inline std::optional<unsigned> sink_index(const std::string& name) {
    for (const auto& row : table(run("pactl list short sinks"))) {
        if (row.size() > 1 && row[1] == name) return std::stoul(row[0]);
    }
    return std::nullopt;
}

struct SinkInputRow {
    unsigned index;
    unsigned sink;
};

inline std::vector<SinkInputRow> sink_inputs() {
    std::vector<SinkInputRow> rows;
    for (const auto& row : table(run("pactl list short sink-inputs"))) {
        if (row.size() > 1) rows.push_back({static_cast<unsigned>(std::stoul(row[0])),
                                            static_cast<unsigned>(std::stoul(row[1]))});
    }
    return rows;
}

// Every loaded module as "name args", one per line.
inline std::string modules() {
    std::string out;
    for (const auto& row : table(run("pactl list short modules"))) {
        if (row.size() < 2) continue;  // continuation lines of multi-line arguments
        out += row[1] + (row.size() > 2 ? " " + row[2] : "") + "\n";
    }
    return out;
}

// The tone files this program made, by frequency.
struct ToneFiles {
    std::mutex mutex;
    std::map<int, std::filesystem::path> made;
};
inline ToneFiles& tone_files() {
    static ToneFiles files;
    return files;
}

// A stereo sine at 48 kHz, half scale, as a WAV file, made once per frequency.
inline std::filesystem::path tone_file(int hz = 440) {
    auto& files = tone_files();
    std::lock_guard lock(files.mutex);
    if (auto it = files.made.find(hz); it != files.made.end()) return it->second;
    auto p = std::filesystem::temp_directory_path() /
             ("vantrel-tone-" + std::to_string(::getpid()) + "-" + std::to_string(hz) + ".wav");
    const std::string cmd =
        "sox -q -n -r 48000 -c 2 -b 16 " + p.string() + " synth 20 sine " + std::to_string(hz) + " vol 0.5";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "sox could not make the tone";
    files.made.emplace(hz, p);
    return p;
}

// The tone files are made once per test program; they go when the program ends.
class RemoveToneFile : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ignored;
        auto& files = tone_files();
        std::lock_guard lock(files.mutex);
        for (const auto& [hz, file] : files.made) std::filesystem::remove(file, ignored);
    }
};
inline ::testing::Environment* const remove_tone_file = ::testing::AddGlobalTestEnvironment(new RemoveToneFile);

// paplay of a tone into the default output while the object lives.
class TonePlayer {
public:
    explicit TonePlayer(int hz = 440) {
        std::set<unsigned> before;
        for (const auto& row : sink_inputs()) before.insert(row.index);
        const std::string file = tone_file(hz).string();
        const char* argv[] = {"paplay", "--client-name=vantrel-test-tone", file.c_str(), nullptr};
        if (::posix_spawnp(&pid_, "paplay", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            ADD_FAILURE() << "cannot run paplay";
            pid_ = -1;
            return;
        }
        for (int i = 0; i < 200 && !index_; ++i) {
            for (const auto& row : sink_inputs()) {
                if (!before.contains(row.index)) index_ = row.index;
            }
            if (!index_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!index_) ADD_FAILURE() << "paplay's stream never appeared on the sound server";
    }
    ~TonePlayer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // Moves the stream to a sink as a user would; the server then keeps it
    // there instead of following the default output.
    void pin_to(const std::string& sink) const {
        if (!index_ || std::system(("pactl move-sink-input " + std::to_string(*index_) + " " + sink).c_str()) != 0) {
            ADD_FAILURE() << "cannot move the tone to " << sink;
        }
    }
    // The sink the stream plays on now.
    std::optional<unsigned> sink() const {
        for (const auto& row : sink_inputs()) {
            if (index_ && row.index == *index_) return row.sink;
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    std::optional<unsigned> index_;
};

// Interleaved float samples recorded from a source with parec.
inline std::vector<float> record(const std::string& source, double seconds, unsigned channels = 2,
                                 unsigned rate = 48000) {
    const std::size_t samples = static_cast<std::size_t>(seconds * rate) * channels;
    std::vector<float> out(samples);
    const std::string cmd = "timeout 30 parec --raw --format=float32le --rate=" + std::to_string(rate) +
                            " --channels=" + std::to_string(channels) + " --latency-msec=20 -d " + source;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return {};
    const std::size_t got = std::fread(out.data(), sizeof(float), samples, pipe);
    ::pclose(pipe);
    out.resize(got);
    return out;
}

// One channel's loudness and frequency.
struct ToneMeasure {
    double rms = 0;
    double frequency = 0;  // Hz, from zero crossings
};

inline ToneMeasure measure(const std::vector<float>& interleaved, unsigned channels, double rate,
                           unsigned channel = 0) {
    ToneMeasure m;
    const std::size_t frames = interleaved.size() / channels;
    if (frames < 2) return m;
    double energy = 0;
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = interleaved[i * channels + channel];
        energy += static_cast<double>(v) * v;
        if (i > 0) {
            const float prev = interleaved[(i - 1) * channels + channel];
            if ((prev < 0) != (v < 0)) ++crossings;
        }
    }
    m.rms = std::sqrt(energy / static_cast<double>(frames));
    m.frequency = static_cast<double>(crossings) / 2.0 / (static_cast<double>(frames) / rate);
    return m;
}

// A half-scale sine has an RMS of about 0.35; silence from a null sink is exact zero.
inline void expect_tone(const ToneMeasure& m, const std::string& where) {
    EXPECT_GT(m.rms, 0.1) << where;
    EXPECT_NEAR(m.frequency, 440.0, 25.0) << where;
}

// A stream that was just moved or started needs its buffers refilled before it
// is heard, which on a loaded machine can take longer than one recording: the
// source is recorded in half seconds until the tone is there or 10 s passed.
inline void expect_tone_soon(const std::string& source, const std::string& where) {
    ToneMeasure m;
    for (int i = 0; i < 20; ++i) {
        m = measure(record(source, 0.5), 2, 48000);
        if (m.rms > 0.1 && std::abs(m.frequency - 440.0) < 25.0) break;
    }
    expect_tone(m, where);
}

// The amplitude of one frequency in one channel (a single-frequency DFT):
// about 0.5 for a half-scale sine of that frequency, whatever else plays.
// Tones of one frequency from several streams add with the phases they
// happen to start at and can cancel out; tones of different frequencies
// are each measured on their own.
inline double amplitude_at(const std::vector<float>& interleaved, unsigned channels, double rate, double hz,
                           unsigned channel = 0) {
    const std::size_t frames = interleaved.size() / channels;
    if (frames == 0) return 0;
    double re = 0, im = 0;
    const double step = 2.0 * 3.14159265358979323846 * hz / rate;
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = interleaved[i * channels + channel];
        re += v * std::cos(step * static_cast<double>(i));
        im -= v * std::sin(step * static_cast<double>(i));
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(frames);
}

// Each tone in a source: recorded in half seconds until all are there, for
// at most 10 s, as with expect_tone_soon.
inline void expect_tones_soon(const std::string& source, const std::vector<int>& frequencies,
                              const std::string& where) {
    std::vector<double> levels;
    for (int i = 0; i < 20; ++i) {
        const auto recorded = record(source, 0.5);
        levels.clear();
        for (int hz : frequencies) levels.push_back(amplitude_at(recorded, 2, 48000, hz));
        if (std::ranges::all_of(levels, [](double level) { return level > 0.2; })) break;
    }
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        EXPECT_GT(levels[i], 0.2) << where << ": the " << frequencies[i] << " Hz tone";
}

inline void expect_silence(const ToneMeasure& m, const std::string& where) { EXPECT_LT(m.rms, 1e-4) << where; }

}  // namespace vantrel::testing_pulse
