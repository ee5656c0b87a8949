// The events contract on X11 through XTest, on a connection of its own.
// Text that the keymap cannot type borrows spare keycodes for the moment.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "input_mapping.hpp"
#include "platform/events.hpp"
#include "x_connection.hpp"

namespace vantrel::platform::x11 {

// How long a borrowed keycode keeps its character after the key was released:
// clients translate keycodes with the keymap they hold when they read the
// event, so the mapping must outlive the press by a moment.
inline constexpr std::chrono::milliseconds borrowed_key_hold{100};

class X11Events final : public Events {
public:
    explicit X11Events(std::string display_name) : display_name_(std::move(display_name)) {}

    void post_mouse(MouseAction action, Point global) override;
    void post_scroll(std::int32_t dx, std::int32_t dy) override;
    void post_key(NamedKey key, bool down) override;
    void post_text(std::u16string_view text) override;

private:
    Display* connection();  // nullptr when the display cannot be opened

    std::mutex mutex_;
    std::string display_name_;
    std::optional<XConnection> connection_;
    ScrollAccumulator scroll_;
};

}  // namespace vantrel::platform::x11
