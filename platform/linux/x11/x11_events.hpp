// Input on the X11 desktop through XTest, on a connection of its own, at
// global root-window points; each monitor's input (x11_monitor_input.hpp)
// places its points here. Characters the keymap cannot type borrow spare
// keycodes, which get their empty mapping back once typing has paused.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/common/input_mapping.hpp"
#include "platform/events.hpp"
#include "platform/stop.hpp"
#include "x_connection.hpp"

namespace vantrel::platform::x11 {

// Clients translate a keycode with the keymap they hold when they read the
// event, so a borrowed keycode keeps its character at least this long after
// its last press before it may carry another one.
inline constexpr std::chrono::milliseconds borrowed_key_hold{250};
// Borrowed keycodes are given back after this much time without typing; until
// then a character typed again reuses its keycode without a keymap change
// (every change makes every client re-read its keymap).
inline constexpr std::chrono::milliseconds borrowed_key_return{1000};

class X11Events final {
public:
    explicit X11Events(std::string display_name);
    ~X11Events();
    X11Events(const X11Events&) = delete;
    X11Events& operator=(const X11Events&) = delete;

    // The pointer moves to the global point, then the button acts.
    void post_mouse(MouseAction action, Point global);
    // The button acts where the pointer is (a release needs no place).
    void post_mouse_in_place(MouseAction action);
    void post_scroll(std::int32_t dx, std::int32_t dy);
    void post_key(NamedKey key, bool down);
    // Stops between characters once stop is requested, also while it waits
    // for clients to read lent keycodes before lending them anew.
    void post_text(std::u16string_view text, StopToken stop = {});

private:
    using Clock = std::chrono::steady_clock;
    struct Borrowed {
        KeySym keysym = NoSymbol;
        Clock::time_point last_press;
    };

    void post(MouseAction action, std::optional<Point> global);
    Display* connection();  // nullptr when the display cannot be opened; mutex_ held
    void return_borrowed();  // mutex_ held
    void run_returner(StopToken stop);

    std::timed_mutex typing_;  // held through a whole text, before mutex_
    std::mutex mutex_;
    StopCondition typed_;
    std::string display_name_;
    std::optional<XConnection> connection_;
    linux_input::ScrollAccumulator scroll_;
    std::map<KeyCode, Borrowed> borrowed_;
    Clock::time_point last_text_{};
    StoppableThread returner_;  // last: stops before the members it uses go
};

}  // namespace vantrel::platform::x11
