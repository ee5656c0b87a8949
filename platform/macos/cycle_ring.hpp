// A single-producer single-consumer ring of audio IO cycles, every byte of it
// allocated up front: the real-time IO thread copies a cycle's buffers in
// without allocating, locking or waking anyone; one ordinary thread takes
// them out in order.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "platform/system_audio.hpp"

namespace vantrel::platform::macos {

class CycleRing {
public:
    // A cycle keeps at most this many buffers: the chunk rule reads no more.
    static constexpr std::size_t max_buffers = 2;

    // slots cycles of at most slot_bytes bytes (all buffers together).
    CycleRing(std::size_t slots, std::size_t slot_bytes)
        : slot_count_(slots),
          slot_bytes_(slot_bytes),
          slots_(std::make_unique<Slot[]>(slots)),
          bytes_(std::make_unique<std::uint8_t[]>(slots * slot_bytes)) {}

    // Producer side. Copies the first max_buffers buffers of one cycle; a
    // full ring or a cycle larger than a slot drops the cycle and counts it.
    bool push(std::span<const AudioBufferView> buffers) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == slot_count_) return drop();
        if (buffers.size() > max_buffers) buffers = buffers.first(max_buffers);
        std::size_t total = 0;
        for (const auto& b : buffers) {
            if (b.data && b.size > slot_bytes_ - total) return drop();
            if (b.data) total += b.size;
        }
        Slot& slot = slots_[head % slot_count_];
        std::uint8_t* out = slot_data(head);
        std::size_t offset = 0;
        slot.count = buffers.size();
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const auto& b = buffers[i];
            slot.buffers[i] = {b.data != nullptr, offset, b.data ? b.size : 0};
            if (b.data && b.size) std::memcpy(out + offset, b.data, b.size);
            offset += slot.buffers[i].size;
        }
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: hands the oldest cycle's buffers to f, then frees its
    // slot; false when the ring is empty.
    template <typename F>
    bool pop(F&& f) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        const Slot& slot = slots_[tail % slot_count_];
        const std::uint8_t* in = slot_data(tail);
        std::array<AudioBufferView, max_buffers> views{};
        for (std::size_t i = 0; i < slot.count; ++i) {
            const auto& b = slot.buffers[i];
            views[i] = {b.has_data ? in + b.offset : nullptr, b.size};
        }
        f(std::span<const AudioBufferView>(views.data(), slot.count));
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    std::size_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct StoredBuffer {
        bool has_data = false;
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    struct Slot {
        std::size_t count = 0;
        std::array<StoredBuffer, max_buffers> buffers{};
    };

    bool drop() noexcept {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::uint8_t* slot_data(std::size_t index) const { return bytes_.get() + (index % slot_count_) * slot_bytes_; }

    const std::size_t slot_count_;
    const std::size_t slot_bytes_;
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<std::uint8_t[]> bytes_;
    alignas(64) std::atomic<std::size_t> head_{0};  // written by the producer only
    alignas(64) std::atomic<std::size_t> tail_{0};  // written by the consumer only
    std::atomic<std::size_t> dropped_{0};
};

}  // namespace vantrel::platform::macos
