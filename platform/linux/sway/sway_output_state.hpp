// What one connection to sway for one output holds, shared by the files
// that make up SwayOutput (connection and input, screencopy). Internal to
// this backend.
#pragma once

#include <sys/mman.h>
#include <wayland-client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "sway_keymap.hpp"
#include "sway_output.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace vantrel::platform::sway {

using Clock = std::chrono::steady_clock;

// After a refused copy (the output changing mode, say), the next try waits this long.
inline constexpr std::chrono::milliseconds retry_after{100};

struct OutputEntry {
    wl_output* output = nullptr;
    std::string name;
};

// Shared memory that the compositor copies a picture into.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    void* data = MAP_FAILED;
    std::size_t size = 0;
    std::uint32_t format = 0, width = 0, height = 0, stride = 0;

    void release() {
        if (buffer) wl_buffer_destroy(buffer);
        if (data != MAP_FAILED) munmap(data, size);
        buffer = nullptr;
        data = MAP_FAILED;
        size = 0;
    }
};

struct SwayOutput::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    zwlr_screencopy_manager_v1* copier = nullptr;
    std::uint32_t copier_version = 0;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    std::vector<std::unique_ptr<OutputEntry>> outputs;
    wl_output* target = nullptr;

    // Capture, touched only by the event thread (and by open before it starts).
    zwlr_screencopy_frame_v1* frame = nullptr;
    std::uint32_t offered_format = 0, offered_width = 0, offered_height = 0, offered_stride = 0;
    bool offered = false;
    bool y_invert = false;
    std::vector<PixelRect> frame_damage;
    ShmBuffer buffer;
    std::optional<Clock::time_point> retry_at;

    // The latest picture, shared with capturers.
    std::mutex picture_mutex;
    std::condition_variable picture_arrived;
    Picture picture;
    std::uint64_t generation = 0;
    std::deque<std::pair<std::uint64_t, std::vector<PixelRect>>> damage;
    std::string copy_failure;  // why the last offer was not copied

    // Input, from any thread.
    std::mutex input_mutex;
    bool closed = false;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    KeymapSlots keymap;
    std::vector<std::uint32_t> held;  // keysyms pressed and not yet released
    std::vector<std::uint32_t> held_buttons;  // evdev codes pressed and not yet released
    std::uint32_t modifiers = 0;

    std::thread events;
    std::atomic<bool> stopping{false};
    std::atomic<bool> lost{false};  // the compositor closed the connection or broke it
    int wake = -1;

    ~State();
    bool roundtrip(Clock::time_point deadline);
    void request_frame();
    void start_copy();
    void on_ready();
    void fail_copy(std::string reason);
    void run();
    void loop();
    void send_keymap();
    // Key press or release of a keysym the keymap holds; input_mutex held.
    void press(std::uint32_t sym, bool down);
    // Sends what is queued, waiting briefly for room; input_mutex held.
    void flush();
};


// The screencopy frame's events, handled on the event thread.
extern const zwlr_screencopy_frame_v1_listener frame_listener;

}  // namespace vantrel::platform::sway
