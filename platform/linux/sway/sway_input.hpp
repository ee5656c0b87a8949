// sway's Events: input on one output, through a virtual pointer and a
// virtual keyboard bound to it.
#pragma once

#include <cmath>
#include <memory>
#include <mutex>

#include "platform/events.hpp"
#include "platform/linux/common/input_mapping.hpp"
#include "sway_monitor_state.hpp"

namespace vantrel::platform::sway {

// A coordinate rounded to the output's pixels; outside it, its edge.
inline std::uint32_t on_output(double v, std::uint32_t extent) {
    if (!std::isfinite(v) || v < 0) return 0;
    return std::uint32_t(std::min(std::round(v), double(extent - 1)));
}

class SwayInput final : public Events {
public:
    explicit SwayInput(std::shared_ptr<MonitorState> state) : state_(std::move(state)) {}

    void post_mouse(MouseAction action, Point local) override {
        const auto size = state_->size;
        const double scale = state_->scale;
        // The pointer is bound to the output: a point outside it goes to its
        // edge. Placed in pixels of the output, which sway maps onto its points.
        const auto x = on_output(local.x * scale, size.width);
        const auto y = on_output(local.y * scale, size.height);
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->open) return;
            state_->pointer = Point{x / scale, y / scale};
        }
        auto& out = *state_->output;
        out.pointer_motion(x, y, size.width, size.height);
        switch (action) {
            case MouseAction::move:
            case MouseAction::drag: break;
            case MouseAction::left_down: out.pointer_button(sway::button_left, true); break;
            case MouseAction::left_up: out.pointer_button(sway::button_left, false); break;
            case MouseAction::right_down: out.pointer_button(sway::button_right, true); break;
            case MouseAction::right_up: out.pointer_button(sway::button_right, false); break;
        }
    }

    void post_scroll(std::int32_t dx, std::int32_t dy) override {
        std::lock_guard order(scroll_mutex_);
        for (const auto& wheel : scroll_.add(dx, dy)) {
            const bool vertical = wheel.button == 4 || wheel.button == 5;
            const bool negative = wheel.button == 4 || wheel.button == 6;
            state_->output->pointer_axis(vertical ? sway::Axis::vertical : sway::Axis::horizontal,
                                         negative ? -wheel.count : wheel.count);
        }
    }

    void post_key(NamedKey key, bool down) override {
        state_->output->keysym(std::uint32_t(linux_input::keysym_for_key(key)), down);
    }

    void post_text(std::u16string_view text, StopToken stop) override {
        std::vector<std::uint32_t> keysyms;
        for (char32_t c : linux_input::decode_utf16(text))
            if (const auto sym = std::uint32_t(linux_input::keysym_for_character(c))) keysyms.push_back(sym);
        state_->output->type(keysyms, stop);
    }

private:
    std::shared_ptr<MonitorState> state_;
    std::mutex scroll_mutex_;
    linux_input::ScrollAccumulator scroll_;
};

}  // namespace vantrel::platform::sway
