// Starting capture for an audio setting, and what the running capture sends.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio_out/audio_capture.hpp"
#include "fake_system_audio.hpp"

namespace vantrel::audio_out {
namespace {

using platform::AudioBufferView;

// Each test gets a broadcast channel; both of its ends sit in optionals so that a test can drop
// the receiver (no listener) or the sender (only the capture keeps one).
class AudioStart : public testing::Test {
protected:
    AudioStart() {
        auto [sender, receiver] = make_broadcast<AudioChunk>(audio_channel_capacity);
        tx.emplace(std::move(sender));
        rx.emplace(std::move(receiver));
    }

    // The next chunk on the channel, or null when none is waiting.
    AudioChunk next_chunk() {
        // No outcome means the channel is empty; an outcome that is not a chunk, such as a close
        // notice, also gives null, so a test sees only chunks here.
        auto outcome = rx->try_recv();
        if (!outcome) return nullptr;
        auto* chunk = std::get_if<AudioChunk>(&*outcome);
        return chunk ? *chunk : nullptr;
    }

    fakes::FakeSystemAudio audio;
    std::optional<AudioSender> tx;
    std::optional<AudioReceiver> rx;
};

TEST_F(AudioStart, SettingDecidesWhetherAndHowCaptureStarts) {
    struct Case {
        const char* setting;
        bool captures;
        bool mute_host;
    };
    // Only the exact lowercase "off" turns capture off, and only the exact "tablet" mutes the
    // host; every other string, including "Off", "Tablet", "" and "none", captures without muting,
    // just as "both" does.
    const Case cases[] = {
        {"off", false, false},   {"both", true, false}, {"tablet", true, true}, {"Off", true, false},
        {"Tablet", true, false}, {"", true, false},     {"none", true, false},
    };
    for (const auto& c : cases) {
        // A new fake for each case, so starts() holds only the start made for that setting.
        fakes::FakeSystemAudio fresh;
        // The result has two levels: the outer one fails only on a platform error, and the inner
        // one is empty when the route turns capture off.
        auto result = start(audio_route(c.setting), fresh, *tx);
        ASSERT_TRUE(result) << c.setting;
        EXPECT_EQ(result->has_value(), c.captures) << c.setting;
        if (c.captures) {
            // The fake records the mute-host flag of each start; exactly one start with the
            // expected flag is required.
            EXPECT_EQ(fresh.starts(), std::vector<bool>{c.mute_host}) << c.setting;
            EXPECT_TRUE(fresh.running()) << c.setting;
        } else {
            EXPECT_TRUE(fresh.starts().empty()) << c.setting;
        }
    }
}

TEST_F(AudioStart, ReportsTheSourceRateAndChannelsWithAtLeastOneChannel) {
    struct Case {
        double rate;
        std::uint32_t channels;
        std::uint32_t reported;
    };
    // A source that reports 0 channels is reported as 1; every other count is passed on unchanged.
    for (const auto& c : {Case{48000.0, 2, 2}, Case{44100.0, 1, 1}, Case{96000.0, 0, 1}, Case{32000.0, 6, 6}}) {
        fakes::FakeSystemAudio fresh;
        fresh.format = {c.rate, c.channels, false};
        auto result = start(AudioRoute::both, fresh, *tx);
        ASSERT_TRUE(result && *result);
        EXPECT_EQ((*result)->sample_rate(), c.rate);
        EXPECT_EQ((*result)->channels(), c.reported) << c.channels << " channels";
    }
}

TEST_F(AudioStart, PlatformErrorIsReturnedAsIs) {
    // The fake's start fails with this message, and start must return the message unchanged
    // without leaving the fake running.
    audio.fail_with("cannot connect to the sound server: Connection refused");

    auto result = start(AudioRoute::tablet, audio, *tx);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "cannot connect to the sound server: Connection refused");
    EXPECT_FALSE(audio.running());
}

TEST_F(AudioStart, EachCycleBecomesOneSharedChunkOnTheChannel) {
    auto capture = start(AudioRoute::both, audio, *tx);
    ASSERT_TRUE(capture && *capture);
    const std::vector<float> frames = {0.25f, -0.25f, 0.5f, -0.5f};
    // 16 bytes are four floats, two interleaved stereo frames, delivered as one cycle with one
    // buffer.
    const AudioBufferView cycle[] = {{reinterpret_cast<const std::uint8_t*>(frames.data()), 16}};

    // Each delivery stands for one IO cycle and must put exactly one chunk on the channel, so two
    // deliveries give two chunks and then nothing.
    ASSERT_TRUE(audio.deliver(cycle));
    ASSERT_TRUE(audio.deliver(cycle));

    for (int i = 0; i < 2; ++i) {
        auto chunk = next_chunk();
        ASSERT_TRUE(chunk) << "chunk " << i;
        ASSERT_EQ(chunk->size(), 16u);
        EXPECT_EQ(std::memcmp(chunk->data(), frames.data(), 16), 0);
    }
    EXPECT_FALSE(next_chunk());
}

TEST_F(AudioStart, PlanarStereoCyclesArriveInterleaved) {
    audio.format = {48000.0, 2, true};
    auto capture = start(AudioRoute::tablet, audio, *tx);
    ASSERT_TRUE(capture && *capture);
    const std::vector<float> left = {1, 2}, right = {-1, -2};
    // Each planar buffer is 8 bytes, two samples, so the chunk interleaves them as 1, -1, 2, -2.
    const AudioBufferView cycle[] = {{reinterpret_cast<const std::uint8_t*>(left.data()), 8},
                                     {reinterpret_cast<const std::uint8_t*>(right.data()), 8}};

    ASSERT_TRUE(audio.deliver(cycle));

    auto chunk = next_chunk();
    ASSERT_TRUE(chunk);
    std::vector<float> got(chunk->size() / 4);
    std::memcpy(got.data(), chunk->data(), chunk->size());
    EXPECT_EQ(got, (std::vector<float>{1, -1, 2, -2}));
}

TEST_F(AudioStart, CycleWithoutDataSendsNothing) {
    auto capture = start(AudioRoute::both, audio, *tx);
    ASSERT_TRUE(capture && *capture);
    const AudioBufferView cycle[] = {{nullptr, 64}};

    ASSERT_TRUE(audio.deliver(cycle));
    // A cycle with no buffers at all also sends nothing.
    ASSERT_TRUE(audio.deliver({}));

    EXPECT_FALSE(next_chunk());
}

TEST_F(AudioStart, ChunksWithoutReceiversAreDropped) {
    // The only receiver is dropped before start, so the chunk has no listener; a receiver that
    // subscribes afterwards must not find it waiting.
    rx.reset();
    auto capture = start(AudioRoute::both, audio, *tx);
    ASSERT_TRUE(capture && *capture);
    const float sample = 0.5f;
    const AudioBufferView cycle[] = {{reinterpret_cast<const std::uint8_t*>(&sample), 4}};

    EXPECT_TRUE(audio.deliver(cycle));

    auto late = tx->subscribe();
    EXPECT_FALSE(late.try_recv());
}

TEST_F(AudioStart, DestroyingTheCaptureStopsItAndReleasesItsSender) {
    auto capture = start(AudioRoute::both, audio, *tx);
    ASSERT_TRUE(capture && *capture);
    // From here on the capture holds the only sending end of the channel.
    tx.reset();  // the capture now holds the only sending end

    // Destroying the capture must both stop the platform source and drop its sender; with no
    // sender left, the receiver gets Closed instead of waiting forever.
    capture->reset();

    EXPECT_FALSE(audio.running());
    auto outcome = rx->try_recv();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<Closed>(*outcome));
}

}  // namespace
}  // namespace vantrel::audio_out
