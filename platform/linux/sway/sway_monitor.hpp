// sway's VirtualMonitor: one headless output, parked when it goes.
#pragma once

#include <memory>

#include "platform/virtual_monitor.hpp"
#include "sway_capturer.hpp"
#include "sway_input.hpp"
#include "sway_monitor_state.hpp"

namespace vantrel::platform::sway {

class SwayMonitor final : public VirtualMonitor {
public:
    SwayMonitor(std::shared_ptr<MonitorState> state, std::uint32_t id)
        : state_(std::move(state)), id_(id), input_(std::make_shared<SwayInput>(state_)) {}
    ~SwayMonitor() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->open = false;
        }
        state_->output->close();
        park(state_->socket, state_->name);
    }
    std::uint32_t display_id() const override { return id_; }
    PixelSize size() const override { return state_->size; }
    double scale() const override { return state_->scale; }
    std::unique_ptr<DisplayCapturer> open_capturer() override { return std::make_unique<SwayCapturer>(state_); }
    std::shared_ptr<Events> input() override { return input_; }

private:
    std::shared_ptr<MonitorState> state_;
    std::uint32_t id_;
    std::shared_ptr<SwayInput> input_;
};

}  // namespace vantrel::platform::sway
