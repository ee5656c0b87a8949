// sway's DisplayCapturer: one output's pictures through screencopy, their
// damage, and the pointer where the tablet put it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/screen.hpp"
#include "sway_monitor_state.hpp"

namespace vantrel::platform::sway {

class SwayCapturer final : public DisplayCapturer {
public:
    explicit SwayCapturer(std::shared_ptr<MonitorState> state) : state_(std::move(state)) {}

    std::optional<ImageView> capture() override {
        if (!state_->is_open() || state_->output->lost()) return std::nullopt;
        generation_ = state_->output->latest(picture_, generation_);
        if (generation_ == 0) return std::nullopt;
        return ImageView{picture_.width, picture_.height, picture_.bytes_per_row, picture_.bytes};
    }
    std::optional<Point> pointer() override {
        std::lock_guard lock(state_->mutex);
        if (!state_->open) return std::nullopt;
        return state_->pointer;
    }
    // sway itself went away: nothing will come of this output again.
    bool ended() override { return state_->output->lost(); }
    std::optional<std::vector<PixelRect>> damage() override {
        if (!state_->is_open()) return std::vector<PixelRect>{};
        // The first answer: the caller compares whole pictures once.
        if (!damage_seen_) {
            damage_seen_ = state_->output->generation();
            return std::nullopt;
        }
        return state_->output->damage_after(*damage_seen_);
    }

private:
    std::shared_ptr<MonitorState> state_;
    sway::Picture picture_;
    std::uint64_t generation_ = 0;
    std::optional<std::uint64_t> damage_seen_;
};

}  // namespace vantrel::platform::sway
