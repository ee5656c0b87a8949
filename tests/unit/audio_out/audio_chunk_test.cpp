// The chunk rules of one IO cycle: which buffers become a chunk, and how.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio_out/audio_capture.hpp"

namespace vantrel::audio_out {
namespace {

using platform::AudioBufferView;
using platform::AudioFormat;

// Float samples whose values tell channel and index apart: base + i.
std::vector<float> ramp(float base, std::size_t count) {
    // Each sample is its base plus its index, so ramp(100000, 1000) runs from 100000 to 100999;
    // none of these equals a value of ramp(0, 1024), which lets a test tell which buffer each
    // sample of a chunk came from.
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i] = base + static_cast<float>(i);
    return v;
}

// The view points into the vector's storage and gives its size in bytes (four per float), so the
// vector must outlive the view.
AudioBufferView view(const std::vector<float>& samples) {
    return {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * sizeof(float)};
}

// Bytes past the last whole float are dropped, so 8000 bytes give 2000 floats and 7 bytes give 1.
std::vector<float> as_floats(const Bytes& bytes) {
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

// The last field picks planar layout (one buffer per channel) when true and interleaved layout
// (one buffer of frames) when false, as the tests below rely on.
constexpr AudioFormat planar_stereo{48000.0, 2, true};
constexpr AudioFormat interleaved_stereo{48000.0, 2, false};

TEST(MakeChunk, PlanarStereoInterleavesLeftThenRightUpToTheShorterBuffer) {
    // The left buffer holds 4096 bytes, which is 1024 samples, and the right one holds 4000 bytes,
    // which is 1000 samples; only 1000 frames fit both, so the chunk is 1000 × 2 × 4 = 8000 bytes.
    const auto left = ramp(0.0f, 4096 / 4);
    const auto right = ramp(100000.0f, 4000 / 4);
    const AudioBufferView buffers[] = {view(left), view(right)};

    const auto chunk = make_chunk(planar_stereo, buffers);

    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->size(), 8000u);
    const auto samples = as_floats(*chunk);
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(samples[2 * i], left[i]) << "frame " << i;
        ASSERT_EQ(samples[2 * i + 1], right[i]) << "frame " << i;
    }
}

TEST(MakeChunk, PlanarStereoWithAShorterLeftBufferIsBoundedByIt) {
    // Here the left buffer is the shorter one: 10 frames, so 20 floats, and the right buffer's
    // last two samples are left out.
    const auto left = ramp(0.0f, 10);
    const auto right = ramp(500.0f, 12);
    const AudioBufferView buffers[] = {view(left), view(right)};

    const auto chunk = make_chunk(planar_stereo, buffers);

    ASSERT_TRUE(chunk);
    EXPECT_THAT(as_floats(*chunk), testing::ElementsAre(0, 500, 1, 501, 2, 502, 3, 503, 4, 504, 5, 505, 6, 506,
                                                        7, 507, 8, 508, 9, 509));
}

TEST(MakeChunk, PlanarStereoIgnoresATrailingPartialSample) {
    const auto left = ramp(0.0f, 4);
    const auto right = ramp(10.0f, 4);
    AudioBufferView r = view(right);
    // 16 bytes less one gives 15, and 15 / 4 leaves 3 whole samples, so the chunk holds 3 frames.
    r.size -= 1;  // 15 bytes: three whole samples
    const AudioBufferView buffers[] = {view(left), r};

    const auto chunk = make_chunk(planar_stereo, buffers);

    ASSERT_TRUE(chunk);
    EXPECT_THAT(as_floats(*chunk), testing::ElementsAre(0, 10, 1, 11, 2, 12));
}

TEST(MakeChunk, PlanarStereoWithAnEmptySecondBufferGivesAnEmptyChunk) {
    const auto left = ramp(0.0f, 256);
    // The pointer is non-null and the size is zero, so this case tests an empty buffer rather than
    // a missing one; unlike the null cases further down, it still yields a chunk, which is empty.
    const float right_storage = 0;
    const AudioBufferView buffers[] = {view(left), {reinterpret_cast<const std::uint8_t*>(&right_storage), 0}};

    const auto chunk = make_chunk(planar_stereo, buffers);

    ASSERT_TRUE(chunk);
    EXPECT_TRUE(chunk->empty());
}

TEST(MakeChunk, InterleavedCycleIsCopiedWhole) {
    // 512 stereo frames are 1024 floats, 4096 bytes, copied byte for byte without any reordering.
    const auto frames = ramp(-3.5f, 512 * 2);
    const AudioBufferView buffers[] = {view(frames)};

    const auto chunk = make_chunk(interleaved_stereo, buffers);

    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->size(), 4096u);
    EXPECT_EQ(std::memcmp(chunk->data(), frames.data(), 4096), 0);
}

TEST(MakeChunk, PlanarWithOtherThanTwoChannelsSendsOnlyTheFirstBuffer) {
    const auto a = ramp(0.0f, 8);
    const auto b = ramp(100.0f, 8);
    const auto c = ramp(200.0f, 8);
    const AudioBufferView buffers[] = {view(a), view(b), view(c)};

    // In planar layout only two channels are interleaved; with 0, 1 or 3 channels the chunk is
    // just the first buffer.
    for (std::uint32_t channels : {0u, 1u, 3u}) {
        const auto chunk = make_chunk(AudioFormat{44100.0, channels, true}, buffers);
        ASSERT_TRUE(chunk) << channels << " channels";
        EXPECT_EQ(as_floats(*chunk), a) << channels << " channels";
    }
}

// With only one buffer there is nothing to interleave it with, so even planar stereo is copied
// unchanged.
TEST(MakeChunk, PlanarStereoWithOneBufferIsCopiedAsIs) {
    const auto a = ramp(0.0f, 8);
    const AudioBufferView buffers[] = {view(a)};

    const auto chunk = make_chunk(planar_stereo, buffers);

    ASSERT_TRUE(chunk);
    EXPECT_EQ(as_floats(*chunk), a);
}

// Cycles that send nothing at all.
struct NothingCase {
    const char* name;
    AudioFormat format;
    std::vector<AudioBufferView> buffers;
};

TEST(MakeChunk, CyclesWithoutUsableDataSendNothing) {
    static const auto samples = ramp(1.0f, 16);
    const AudioBufferView some = view(samples);
    // A null pointer with a non-zero size counts as no data, whatever size it claims.
    const AudioBufferView null_data{nullptr, 64};
    const AudioBufferView zero_bytes{some.data, 0};

    const NothingCase cases[] = {
        {"no buffers", interleaved_stereo, {}},
        {"interleaved, null data", interleaved_stereo, {null_data}},
        {"interleaved, zero bytes", interleaved_stereo, {zero_bytes}},
        {"interleaved, null and empty", interleaved_stereo, {{nullptr, 0}}},
        {"planar stereo, null second buffer", planar_stereo, {some, null_data}},
        {"planar stereo, null first buffer", planar_stereo, {null_data, some}},
        {"planar stereo, empty first buffer", planar_stereo, {zero_bytes, some}},
        {"planar mono, null first buffer", AudioFormat{48000.0, 1, true}, {null_data, some}},
    };
    for (const auto& c : cases) {
        // A false result means nothing is sent this cycle, which is not the same as the empty
        // chunk returned above.
        EXPECT_FALSE(make_chunk(c.format, c.buffers)) << c.name;
    }
}

}  // namespace
}  // namespace vantrel::audio_out
