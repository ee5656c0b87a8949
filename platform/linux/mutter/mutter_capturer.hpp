// GNOME's DisplayCapturer: one virtual monitor's pictures and pointer, from
// its PipeWire stream.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "mutter_session.hpp"
#include "pipewire_frames.hpp"
#include "platform/screen.hpp"

namespace vantrel::platform::mutter {

class MutterCapturer final : public DisplayCapturer {
public:
    MutterCapturer(std::shared_ptr<mutter::PipeWireFrames> frames, std::shared_ptr<MutterSession> session,
                   double points_scale)
        : frames_(std::move(frames)), session_(std::move(session)), points_scale_(points_scale) {}

    std::optional<ImageView> capture() override {
        if (!is_open()) return std::nullopt;
        generation_ = frames_->latest(picture_, generation_);
        if (generation_ == 0) return std::nullopt;
        return ImageView{picture_.width, picture_.height, picture_.bytes_per_row, picture_.bytes};
    }
    // The stream places the pointer in its pixels; a layout in points has
    // fewer of them on a scaled monitor.
    std::optional<Point> pointer() override {
        if (!is_open()) return std::nullopt;
        auto at = frames_->pointer();
        if (at) *at = Point{at->x / points_scale_, at->y / points_scale_};
        return at;
    }
    // GNOME ended the stream (its screen locked, the user stopped the sharing).
    bool ended() override { return frames_->ended(); }
    std::shared_ptr<const PointerShape> pointer_shape() override {
        if (!is_open()) return nullptr;
        return frames_->pointer_shape();
    }
    // GNOME sends a picture only when something was drawn: without a new one
    // nothing changed, and a still screen costs no comparison at all.
    std::optional<std::vector<PixelRect>> damage() override {
        if (is_open() && frames_->generation() != generation_) return std::nullopt;
        return std::vector<PixelRect>{};
    }

private:
    // GNOME may end the monitor itself (its top bar offers to stop the
    // sharing), or PipeWire may drop its stream: this capture ends then, and a
    // monitor nobody can see any more does not keep windows on it.
    bool is_open() {
        {
            std::shared_lock lock(session_->gate);
            if (!session_->open) return false;
        }
        if (!frames_->ended()) return true;
        session_->stop();
        return false;
    }

    std::shared_ptr<mutter::PipeWireFrames> frames_;
    std::shared_ptr<MutterSession> session_;
    double points_scale_;
    mutter::Picture picture_;
    std::uint64_t generation_ = 0;
};

}  // namespace vantrel::platform::mutter
