// Input injection: turns the tablet's input messages into local mouse, scroll
// and keyboard events on the virtual display.
#pragma once

#include <set>
#include <string_view>

#include "input/client_msg.hpp"
#include "platform/events.hpp"
#include "platform/stop.hpp"
#include "virtual_display/monitor_geometry.hpp"

namespace vantrel::input {

// What one tablet's connection holds pressed on the computer. The left button
// turns its moves into drags; whatever is still held when the connection ends
// is released, so a vanished tablet leaves no button or key down.
struct HeldInput {
    bool left_button_down = false;  // pressed by button 0: moves are drags
    bool left_pressed = false;      // pressed by any left press, drag or not
    bool right_pressed = false;
    platform::Point last_point;     // monitor points of the last mouse event
    bool has_point = false;         // a mouse event has set last_point
    std::set<platform::NamedKey> keys;
};

// Applies one message other than Hello on the monitor whose geometry is given
// (the message's points are picture pixels); never fails visibly. Typing a
// text stops early once stop is requested.
void apply_input(const ClientMsg& msg, HeldInput& held, const MonitorGeometry& geometry,
                 platform::Events& events, StopToken stop = {});

// Releases every button and key the connection still holds, and forgets them.
void release_held(HeldInput& held, platform::Events& events);

// Types the UTF-8 text as one press-and-release carrying its UTF-16 units.
void post_text(std::string_view text, platform::Events& events, StopToken stop = {});

}  // namespace vantrel::input
