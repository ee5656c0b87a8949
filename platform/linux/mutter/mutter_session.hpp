// What the GNOME backend's contract classes share: Mutter's bus names and
// the remote desktop session behind one virtual monitor.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "mutter_bus.hpp"

namespace vantrel::platform::mutter {

inline constexpr const char* remote_desktop_path = "/org/gnome/Mutter/RemoteDesktop";
inline constexpr const char* screen_cast_path = "/org/gnome/Mutter/ScreenCast";
inline constexpr const char* session_interface = "org.gnome.Mutter.RemoteDesktop.Session";
inline constexpr const char* cast_interface = "org.gnome.Mutter.ScreenCast";
inline constexpr const char* cast_session_interface = "org.gnome.Mutter.ScreenCast.Session";
inline constexpr const char* stream_interface = "org.gnome.Mutter.ScreenCast.Stream";
// Mutter's cursor mode that sends the pointer as buffer metadata, not drawn in the picture.
inline constexpr std::uint32_t cursor_as_metadata = 2;
// How long a new stream may take to be announced and to deliver its first
// picture, and its monitor to be put in place.
inline constexpr std::chrono::milliseconds stream_limit{10000};
// How often GNOME's layout is looked at while a monitor is awaited or removed.
inline constexpr std::chrono::milliseconds layout_poll{20};
// How long a removed monitor may stay in GNOME's layout before it is let be.
inline constexpr std::chrono::milliseconds removal_limit{3000};

inline constexpr std::uint32_t button_left = 0x110;   // BTN_LEFT
inline constexpr std::uint32_t button_right = 0x111;  // BTN_RIGHT
inline constexpr std::uint32_t axis_vertical = 0;
inline constexpr std::uint32_t axis_horizontal = 1;
inline constexpr std::uint32_t keysym_shift = 0xffe1;    // Shift_L
inline constexpr std::uint32_t keysym_control = 0xffe3;  // Control_L
inline constexpr std::uint32_t axis_finish = 1;  // META_REMOTE_DESKTOP_NOTIFY_AXIS_FLAGS_FINISH

inline std::string object_path(const Variant& reply) {
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return path ? path : "";
}

// One remote desktop session with its screen cast stream; ends it on destruction.
struct MutterSession {
    std::shared_ptr<MutterBus> bus;
    std::string session;  // remote desktop session object
    std::string stream;   // screen cast stream object
    // Shared with the input handed out: once the monitor is gone its events are dropped.
    std::shared_mutex gate;
    bool open = true;

    void stop() {
        {
            std::unique_lock lock(gate);
            if (!open) return;
            open = false;
        }
        // Stopping the remote desktop session stops its screen cast and removes the monitor.
        (void)bus->call(mutter::remote_desktop_name, session, session_interface, "Stop", nullptr, nullptr);
    }
};

}  // namespace vantrel::platform::mutter
