// The audio IO callback runs on the system's real-time thread: it must not
// allocate. This program counts every allocation made on the calling thread
// while the callback runs, with the global allocation functions replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "audio_out/audio_capture.hpp"
#include "platform/macos/mac_system_audio.hpp"
#include "recording_audio.hpp"
#include "recording_objc.hpp"

namespace {

// Being thread_local, this flag means allocations on other threads, such as the audio publisher's,
// are never counted.
thread_local bool counting = false;
// A single counter is shared by every counting thread. Relaxed order is enough because it is read
// only after the counted calls return.
std::atomic<std::size_t> counted{0};

void* allocate(std::size_t size) {
    if (counting) counted.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, so zero-size requests ask for 1 byte, keeping operator new's
    // non-null result.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// Counts what the calling thread allocates while it lives.
struct AllocationCount {
    // The counter is reset here, so only one AllocationCount should be alive at a time.
    AllocationCount() {
        counted = 0;
        counting = true;
    }
    ~AllocationCount() { counting = false; }
    std::size_t value() const { return counted.load(); }
};

}  // namespace

// These replacements route every plain and array new in the program through allocate. The matching
// deletes free with std::free, since the memory came from malloc.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow form turns the bad_alloc from allocate into a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vantrel::platform::macos {
namespace {

// The buffer list header is laid out with two buffers inline, so list() can hand it to the
// callback as an AudioBufferListLayout.
struct TwoBufferList {
    std::uint32_t mNumberBuffers = 0;
    AudioBufferLayout mBuffers[2];
    const AudioBufferListLayout* list() const { return reinterpret_cast<const AudioBufferListLayout*>(this); }
};

TEST(MacAudioCallback, CountingSeesAllocationsOnThisThread) {
    AllocationCount count;
    auto* bytes = new std::vector<int>(100);
    delete bytes;
    // The vector object and its 100-int buffer are two allocations, which proves the counting
    // itself works.
    EXPECT_EQ(count.value(), 2u);
}

TEST(MacAudioCallback, CopiesEveryCycleWithoutAllocating) {
    for (bool planar : {false, true}) {
        testing::RecordingObjc objc;
        testing::RecordingAudio audio(objc.log);
        // This marks the captured format as non-interleaved, so the callback expects one buffer
        // per channel.
        if (planar) audio.format.mFormatFlags |= audio_format_flag_is_non_interleaved;
        MacSystemAudio system(objc.ops(), audio.ops());
        auto [tx, rx] = make_broadcast<AudioChunk>(audio_channel_capacity);
        auto capture = audio_out::start(audio_out::AudioRoute::both, system, tx);
        ASSERT_TRUE(capture && *capture);

        std::vector<std::uint8_t> left(4096, 1), right(4096, 2);
        // Interleaved uses one buffer of 2 channels and 4096 bytes. Planar uses two 1-channel
        // buffers of 4096 bytes each, so a planar chunk is expected to be 8192 bytes.
        const TwoBufferList cycle{planar ? 2u : 1u, {{planar ? 1u : 2u, 4096, left.data()}, {1, 4096, right.data()}}};
        constexpr int cycles = 20;  // fewer than the ring holds: none is dropped
        std::size_t allocations = 0;
        {
            AllocationCount count;
            // The tap callback runs directly on this thread, standing in for the system's
            // real-time thread, with the recording audio's client as its context.
            for (int i = 0; i < cycles; ++i)
                tap_io_proc(audio.device_id, nullptr, cycle.list(), nullptr, nullptr, nullptr, audio.client);
            allocations = count.value();
        }
        EXPECT_EQ(allocations, 0u) << (planar ? "planar" : "interleaved");

        // The cycles did go somewhere: the publisher made chunks of them.
        int chunks = 0;
        // This polls up to 10000 times with 1 ms sleeps, about ten seconds, for the chunks the
        // publisher thread produces.
        for (int waited = 0; chunks < cycles && waited < 10000; ++waited) {
            if (auto outcome = rx.try_recv()) {
                ASSERT_TRUE(std::holds_alternative<AudioChunk>(*outcome));
                EXPECT_EQ(std::get<AudioChunk>(*outcome)->size(), planar ? 8192u : 4096u);
                ++chunks;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_EQ(chunks, cycles);
    }
}

}  // namespace
}  // namespace vantrel::platform::macos
