// The PulseAudio backend against the test run's own sound server: capture of
// the default output, muting the host through a private sink, and failures.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/linux/common/process_owner.hpp"
#include "platform/linux/pulse/pulse_system_audio.hpp"
#include "sound_server_tools.hpp"

namespace vantrel::platform {
namespace {

using namespace testing_pulse;
using namespace std::chrono_literals;

// Everything the capture hands over, as the audio thread delivers it.
class ChunkCollector {
public:
    AudioCycleHandler handler() {
        return [this](const AudioFormat& format, std::span<const AudioBufferView> buffers) {
            std::lock_guard lock(mutex_);
            ++cycles_;
            if (buffers.size() != 1 || !buffers[0].data || format.non_interleaved) {
                malformed_ = true;
                return;
            }
            const std::size_t frame_bytes = sizeof(float) * std::max(format.channels, 1u);
            if (buffers[0].size % frame_bytes != 0) malformed_ = true;
            sizes_.push_back(buffers[0].size / frame_bytes);
            const auto* first = reinterpret_cast<const float*>(buffers[0].data);
            samples_.insert(samples_.end(), first, first + buffers[0].size / sizeof(float));
            arrived_.notify_all();
        };
    }

    // Waits for at least this many more samples; returns the newest ones.
    std::vector<float> next(std::size_t samples) {
        std::unique_lock lock(mutex_);
        const std::size_t start = samples_.size();
        arrived_.wait_for(lock, 20s, [&] { return samples_.size() >= start + samples; });
        return std::vector<float>(samples_.begin() + static_cast<std::ptrdiff_t>(start), samples_.end());
    }
    std::size_t cycles() const {
        std::lock_guard lock(mutex_);
        return cycles_;
    }
    bool malformed() const {
        std::lock_guard lock(mutex_);
        return malformed_;
    }
    std::size_t median_frames() const {
        std::lock_guard lock(mutex_);
        auto sorted = sizes_;
        std::ranges::sort(sorted);
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<float> samples_;
    std::vector<std::size_t> sizes_;
    std::size_t cycles_ = 0;
    bool malformed_ = false;
};

std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) n += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "the test run's sound server is not set";
        output = default_sink();
        ASSERT_FALSE(output.empty()) << "the test run's sound server does not answer";
        auto index = sink_index(output);
        ASSERT_TRUE(index);
        output_index = *index;
        modules_before = modules();
    }
    void TearDown() override {
        EXPECT_EQ(default_sink(), output) << "the default output was not restored";
        EXPECT_EQ(modules(), modules_before) << "modules were left behind";
    }

    // Enough of the capture for a frequency measure: 0.5 s at the capture's rate.
    std::vector<float> half_second(ChunkCollector& chunks, const AudioFormat& format) {
        return chunks.next(static_cast<std::size_t>(format.sample_rate / 2) * format.channels);
    }

    // The tone in the capture, on each listed channel (the first when none).
    // A stream that has just started or moved can underrun on a loaded
    // machine, so the capture is read in half seconds until one holds the
    // tone, for at most 10 s.
    void expect_captured_tone(ChunkCollector& chunks, const AudioFormat& format, std::vector<int> channels,
                              const std::string& where) {
        auto heard = [&](const ToneMeasure& m) { return m.rms > 0.1 && std::abs(m.frequency - 440.0) < 25.0; };
        std::vector<ToneMeasure> measured;
        for (int tries = 0; tries < 20; ++tries) {
            const auto captured = half_second(chunks, format);
            measured.clear();
            if (channels.empty()) {
                measured.push_back(measure(captured, format.channels, format.sample_rate));
            } else {
                for (int c : channels) measured.push_back(measure(captured, format.channels, format.sample_rate, c));
            }
            if (std::ranges::all_of(measured, heard)) break;
        }
        for (std::size_t i = 0; i < measured.size(); ++i)
            expect_tone(measured[i], where + (channels.empty() ? "" : " channel " + std::to_string(channels[i])));
    }

    // Each tone in the capture's first channel, read as expect_captured_tone does.
    void expect_captured_tones(ChunkCollector& chunks, const AudioFormat& format, const std::vector<int>& frequencies,
                               const std::string& where) {
        std::vector<double> levels;
        for (int tries = 0; tries < 20; ++tries) {
            const auto captured = half_second(chunks, format);
            levels.clear();
            for (int hz : frequencies) levels.push_back(amplitude_at(captured, format.channels, format.sample_rate, hz));
            if (std::ranges::all_of(levels, [](double level) { return level > 0.2; })) break;
        }
        for (std::size_t i = 0; i < frequencies.size(); ++i)
            EXPECT_GT(levels[i], 0.2) << where << ": the " << frequencies[i] << " Hz tone";
    }

    PulseSystemAudio audio;  // the default server: $PULSE_SERVER
    std::string output;
    unsigned output_index = 0;
    std::string modules_before;
};

TEST_F(PulseCapture, BothCapturesTheOutputWhileItKeepsPlaying) {
    TonePlayer tone;
    ChunkCollector chunks;

    auto capture = audio.start(false, chunks.handler());

    ASSERT_TRUE(capture) << capture.error();
    const AudioFormat format = (*capture)->format();
    EXPECT_EQ(format.sample_rate, 48000.0);  // the test output's own format
    EXPECT_EQ(format.channels, 2u);
    EXPECT_FALSE(format.non_interleaved);
    chunks.next(4800);  // let the start settle
    expect_captured_tone(chunks, format, {0, 1}, "captured");
    EXPECT_FALSE(chunks.malformed()) << "a chunk was not one interleaved buffer of whole frames";
    EXPECT_LE(chunks.median_frames(), 48000u / 25) << "chunks should be near 10 ms, not far above";
    EXPECT_EQ(default_sink(), output);
    EXPECT_EQ(tone.sink(), output_index);
    expect_tone_soon(output + ".monitor", "the output still plays");
}

TEST_F(PulseCapture, TabletMutesTheHostAndReleaseRestoresTheOutput) {
    const std::string second = "vantrel_test_second";  // the service's other output
    const auto second_index = sink_index(second);
    ASSERT_TRUE(second_index);
    // Three tones of their own, so that each is heard in the capture whatever
    // phases they start at.
    constexpr int following_hz = 440, pinned_hz = 554, during_hz = 659;
    TonePlayer following_default(following_hz);
    TonePlayer pinned_to_second(pinned_hz);
    pinned_to_second.pin_to(second);
    ASSERT_EQ(pinned_to_second.sink(), second_index);
    ChunkCollector chunks;
    auto capture = audio.start(true, chunks.handler());
    ASSERT_TRUE(capture) << capture.error();
    const AudioFormat format = (*capture)->format();
    EXPECT_EQ(format.sample_rate, 48000.0);
    EXPECT_EQ(format.channels, 2u);

    // Playback, old and new, goes to a sink of the capture's own.
    const std::string capture_sink = default_sink();
    EXPECT_NE(capture_sink, output);
    EXPECT_NE(modules().find("module-null-sink sink_name=" + capture_sink), std::string::npos) << modules();
    EXPECT_EQ(following_default.sink(), sink_index(capture_sink));
    EXPECT_EQ(pinned_to_second.sink(), sink_index(capture_sink));
    TonePlayer during_capture(during_hz);
    EXPECT_EQ(during_capture.sink(), sink_index(capture_sink));

    chunks.next(4800);
    expect_captured_tones(chunks, format, {following_hz, pinned_hz, during_hz}, "captured");
    expect_silence(measure(record(output + ".monitor", 0.5), 2, 48000), "the muted output");
    expect_silence(measure(record(second + ".monitor", 0.5), 2, 48000), "the muted second output");

    capture->reset();

    EXPECT_EQ(default_sink(), output);
    EXPECT_EQ(following_default.sink(), output_index);
    EXPECT_EQ(pinned_to_second.sink(), second_index);
    EXPECT_EQ(during_capture.sink(), output_index);
    EXPECT_EQ(modules().find(capture_sink), std::string::npos) << modules();
    expect_tones_soon(output + ".monitor", {following_hz, during_hz}, "the output after release");
    expect_tones_soon(second + ".monitor", {pinned_hz}, "the second output after release");
}

TEST_F(PulseCapture, NewToneAfterATabletCapturePlaysOnTheOriginalOutput) {
    {
        ChunkCollector chunks;
        auto capture = audio.start(true, chunks.handler());
        ASSERT_TRUE(capture) << capture.error();
    }
    TonePlayer after;
    EXPECT_EQ(after.sink(), output_index);
    expect_tone_soon(output + ".monitor", "the output");
}

// A capture sink as a run of the app leaves it when it is killed during a
// "tablet" capture: the sink, with the output it took over from and its owner.
unsigned load_leftover_sink(const std::string& name, const std::string& origin, const std::string& owner) {
    const std::string index = run("pactl load-module module-null-sink sink_name=" + name +
                                  " 'sink_properties=\"device.description=Vantrel vantrel.origin=" + origin +
                                  " vantrel.owner=" + owner + "\"'");
    EXPECT_FALSE(index.empty()) << "cannot load the sink " << name;
    return index.empty() ? 0 : static_cast<unsigned>(std::stoul(index));
}

// A process number that no process has now.
pid_t finished_process() {
    pid_t pid = 0;
    const char* argv[] = {"true", nullptr};
    if (::posix_spawnp(&pid, "true", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(PulseCapture, ASinkLeftByAKilledRunIsUndoneAndOnlyThatOne) {
    // As this process marks its own: "HOST/PIDNS/PID".
    const std::string self = platform::linux_owner::owner_tag();
    const std::string here = self.substr(0, self.rfind('/') + 1);
    const std::string dead = std::to_string(finished_process());
    pid_t sleeper = 0;
    const char* argv[] = {"sleep", "60", nullptr};
    ASSERT_EQ(::posix_spawnp(&sleeper, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const std::string alive = std::to_string(sleeper);

    struct Leftover {
        std::string name, owner;
        bool undone;
    };
    const std::vector<Leftover> leftovers = {
        {"vantrel_capture_" + dead + "_0", here + dead, true},                      // its process is gone
        {"vantrel_capture_" + alive + "_0", here + alive, false},                   // its process still runs
        {"vantrel_capture_" + dead + "_1", "elsewhere" + here + dead, false},      // another machine's
        {"vantrel_capture_" + dead + "_2", self.substr(0, self.find('/')) + "/1/" + dead, false},  // another namespace's
        {"vantrel_elsewhere", here + dead, false},                                  // not a capture sink
    };
    std::vector<unsigned> kept_modules;
    for (const auto& l : leftovers) {
        const unsigned module = load_leftover_sink(l.name, output, l.owner);
        if (!l.undone) kept_modules.push_back(module);
    }
    // The killed run had made its sink the default output and moved the playback there.
    TonePlayer tone;
    tone.pin_to(leftovers[0].name);
    ASSERT_EQ(std::system(("pactl set-default-sink " + leftovers[0].name).c_str()), 0);

    ChunkCollector chunks;
    auto capture = audio.start(false, chunks.handler());
    ASSERT_TRUE(capture) << capture.error();

    EXPECT_EQ(default_sink(), output);
    EXPECT_EQ(tone.sink(), output_index);
    for (const auto& l : leftovers) EXPECT_EQ(sink_index(l.name).has_value(), !l.undone) << l.name;
    // The capture records the real output, where the tone plays again.
    chunks.next(4800);
    expect_captured_tone(chunks, (*capture)->format(), {}, "captured");
    expect_tone_soon(output + ".monitor", "the output");

    capture->reset();
    for (unsigned module : kept_modules) std::system(("pactl unload-module " + std::to_string(module)).c_str());
    ::kill(sleeper, SIGTERM);
    ::waitpid(sleeper, nullptr, 0);
}

TEST_F(PulseCapture, NoHandlerCallAfterTheCaptureIsGone) {
    TonePlayer tone;
    for (bool mute : {false, true}) {
        ChunkCollector chunks;
        auto capture = audio.start(mute, chunks.handler());
        ASSERT_TRUE(capture) << capture.error();
        chunks.next(4800);

        capture->reset();
        const std::size_t cycles = chunks.cycles();
        std::this_thread::sleep_for(300ms);

        EXPECT_EQ(chunks.cycles(), cycles) << (mute ? "tablet" : "both");
    }
}

TEST_F(PulseCapture, UnreachableServerIsAClearErrorAndLeavesNothingBehind) {
    // A port that was just free: nothing listens there.
    const std::string missing_socket = (std::filesystem::temp_directory_path() /
                                        ("vantrel-no-such-socket-" + std::to_string(::getpid())))
                                           .string();
    const std::string servers[] = {"unix:" + missing_socket, "tcp:127.0.0.1:1"};
    for (const auto& server : servers) {
        for (bool mute : {false, true}) {
            const std::size_t threads = thread_count();
            std::atomic<int> calls{0};
            PulseSystemAudio unreachable(server);

            auto capture = unreachable.start(mute, [&](const AudioFormat&, auto) { ++calls; });

            ASSERT_FALSE(capture) << server;
            EXPECT_EQ(capture.error(), "cannot connect to the sound server: Connection refused") << server;
            EXPECT_EQ(thread_count(), threads) << server << ": a thread was left running";
            EXPECT_EQ(calls, 0);
        }
    }
}

// A sound server that goes away while a capture runs (a crash, a restart):
// releasing the capture afterwards neither hangs nor crashes.
TEST(PulseCaptureServerGone, ReleaseAfterTheServerStoppedIsClean) {
    const char* script = std::getenv("VANTREL_PULSE_SERVICE");
    const char* services = std::getenv("VANTREL_SERVICES_DIR");
    ASSERT_TRUE(script && services) << "the test run's service script is not set";
    const std::string dir = std::string(services) + "/pulse-gone";
    const std::string start_cmd = std::string(script) + " start " + dir + " >/dev/null";
    const std::string stop_cmd = std::string(script) + " stop " + dir;

    for (bool mute : {false, true}) {
        ASSERT_EQ(std::system(start_cmd.c_str()), 0) << "cannot start a private sound server";
        const std::size_t threads = thread_count();
        PulseSystemAudio private_server("unix:" + dir + "/pulse/native");
        ChunkCollector chunks;
        auto capture = private_server.start(mute, chunks.handler());
        ASSERT_TRUE(capture) << capture.error();
        chunks.next(4800);

        ASSERT_EQ(std::system(stop_cmd.c_str()), 0);
        capture->reset();

        EXPECT_EQ(thread_count(), threads) << (mute ? "tablet" : "both");
    }
}

}  // namespace
}  // namespace vantrel::platform
