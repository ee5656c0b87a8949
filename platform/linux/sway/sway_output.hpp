// One Wayland client connection to sway for one output: it copies the
// output's pictures with wlr-screencopy into shared memory (a new copy
// whenever something was drawn), and types and points on it through a
// virtual keyboard and a virtual pointer bound to that output. A thread of
// its own reads the compositor's events; input is sent from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/screen.hpp"
#include "platform/stop.hpp"

namespace vantrel::platform::sway {

// Larger pictures than this per axis are refused rather than copied.
inline constexpr std::uint32_t max_picture_side = 16384;
// What connecting and finding the output may take.
inline constexpr std::chrono::milliseconds wayland_limit{5000};

// The latest picture, rows packed bytes_per_row apart (blue, green, red, ignored).
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bytes_per_row = 0;
    std::vector<std::uint8_t> bytes;
};

// A picture's rows may carry padding, but not more than this per row.
inline constexpr std::size_t max_row_padding = 65536;
// No single picture buffer larger than this.
inline constexpr std::size_t max_buffer_bytes = std::size_t(1) << 30;
// wl_shm / DRM formats of 32-bit pixels that are copied (the BGR ones with red and blue swapped).
inline constexpr std::uint32_t format_argb8888 = 0;
inline constexpr std::uint32_t format_xrgb8888 = 1;
inline constexpr std::uint32_t format_xbgr8888 = 0x34324258;  // 'XB24'
inline constexpr std::uint32_t format_abgr8888 = 0x34324241;  // 'AB24'

// The size of the shared memory for a picture the compositor offers, or
// nothing when the offer is not copied: another pixel format, an empty or
// oversized picture, rows shorter than their pixels or padded beyond bounds.
std::optional<std::size_t> copy_buffer_bytes(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t stride);

// Evdev codes and axes the virtual pointer sends.
inline constexpr std::uint32_t button_left = 0x110;
inline constexpr std::uint32_t button_right = 0x111;
enum class Axis : std::uint32_t { vertical = 0, horizontal = 1 };

class SwayOutput {
public:
    // Connects to the compositor of $WAYLAND_DISPLAY, finds the output named
    // output_name and starts copying its pictures.
    static std::expected<std::unique_ptr<SwayOutput>, std::string> open(const std::string& output_name,
                                                                         std::chrono::milliseconds limit = wayland_limit);
    ~SwayOutput();
    SwayOutput(const SwayOutput&) = delete;
    SwayOutput& operator=(const SwayOutput&) = delete;

    // Copies the latest picture into out when it is newer than generation;
    // returns the picture's generation (0 while there is none).
    std::uint64_t latest(Picture& out, std::uint64_t generation);
    // The areas drawn on in pictures newer than generation, which becomes the
    // latest picture's; nothing when they are no longer known (the caller
    // then takes the whole picture).
    std::optional<std::vector<PixelRect>> damage_after(std::uint64_t& generation);
    // The generation of the latest picture.
    std::uint64_t generation();
    // Why the compositor's last picture offer was not copied, or "".
    std::string copy_failure();
    // Whether the compositor went away (its pictures are then stale).
    bool lost() const;
    // Waits (at most limit) until a picture has arrived.
    bool wait_for_picture(std::chrono::milliseconds limit);

    // Input on the output, in its pixels; each call is one pointer frame.
    void pointer_motion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void pointer_button(std::uint32_t code, bool down);
    void pointer_axis(Axis axis, std::int32_t notches);
    // Presses or releases a key given as a keysym; keysyms missing from the
    // keyboard's keymap are added to it (the keymap is sent again).
    void keysym(std::uint32_t keysym, bool down);
    // Types keysyms one after the other (press and release each), sending
    // the keymap again only when a run of them needs keys it lacks. Returns
    // early once stop is requested.
    void type(const std::vector<std::uint32_t>& keysyms, StopToken stop);

    // Lets go of the keys and buttons still held, stops copying and removes
    // the virtual devices; later input is dropped.
    void close();

    struct State;

private:
    SwayOutput() = default;
    std::unique_ptr<State> state_;
};

}  // namespace vantrel::platform::sway
