// Synthetic input on one monitor: mouse, scroll, keys and text posted as if
// local devices had produced them. Points are relative to the monitor's
// top-left corner; the backend places them where its platform wants them.
// Safe to call from any thread; events of one caller are delivered in call order.
#pragma once

#include <cstdint>
#include <string_view>

#include "geometry.hpp"
#include "stop.hpp"

namespace vantrel::platform {

enum class MouseAction {
    move,        // pointer moved, no button held
    drag,        // pointer moved with the left button held
    left_down,
    left_up,
    right_down,
    right_up,
};

enum class NamedKey {
    space,
    tab,
    enter,
    backspace,
    forward_delete,
    escape,
    arrow_left,
    arrow_right,
    arrow_down,
    arrow_up,
    shift,
    control,
    alt,
    meta,
};

class Events {
public:
    virtual ~Events() = default;
    // Posts one mouse event at a point of the monitor (posted unchanged when
    // it lies outside it).
    virtual void post_mouse(MouseAction action, Point local) = 0;
    // Posts one scroll of whole pixels where the pointer is. Signs as a browser's
    // wheel deltas: positive dy shows content further down, positive dx further right.
    virtual void post_scroll(std::int32_t dx, std::int32_t dy) = 0;
    // Presses (down) or releases a named key.
    virtual void post_key(NamedKey key, bool down) = 0;
    // Types the whole text (UTF-16 code units, surrogate pairs kept together).
    // A long text may take a while to type on some systems: once stop is
    // requested it returns promptly, the rest untyped.
    virtual void post_text(std::u16string_view text, StopToken stop = {}) = 0;
};

}  // namespace vantrel::platform
