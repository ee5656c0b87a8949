// Input injection: turns the tablet's input messages into local mouse, scroll
// and keyboard events on the virtual display.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "input/client_msg.hpp"
#include "platform/events.hpp"
#include "platform/screen.hpp"

namespace vantrel::input {

// True between a left press and its release, for the whole process: turns moves into drags.
extern std::atomic<bool> left_button_down;

// Applies one message other than Hello on the display; never fails visibly.
void apply_input(const ClientMsg& msg, std::uint32_t display_id, platform::Screen& screen,
                 platform::Events& events);

// Types the UTF-8 text as one press-and-release carrying its UTF-16 units.
void post_text(std::string_view text, platform::Events& events);

}  // namespace vantrel::input
