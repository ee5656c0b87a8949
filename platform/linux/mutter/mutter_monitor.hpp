// GNOME's VirtualMonitor: one virtual monitor, gone with its session.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "mutter_capturer.hpp"
#include "mutter_display_config.hpp"
#include "mutter_input.hpp"
#include "mutter_session.hpp"
#include "platform/virtual_monitor.hpp"

namespace vantrel::platform::mutter {

class MutterMonitor final : public VirtualMonitor {
public:
    MutterMonitor(std::shared_ptr<MutterSession> session, std::shared_ptr<mutter::PipeWireFrames> frames,
                  std::uint32_t id, PixelSize size, mutter::MonitorScale drawn, std::optional<std::string> connector)
        : session_(std::move(session)), frames_(std::move(frames)), id_(id), size_(size), drawn_(drawn),
          connector_(std::move(connector)), input_(std::make_shared<MutterInput>(
              session_, [frames = frames_, size] { return on_picture(frames->pointer(), size); })) {}
    ~MutterMonitor() override {
        // The scale was a temporary configuration of GNOME's: undone while the
        // monitor is still there, so that GNOME does not carry it over to the
        // next monitor on this connector.
        if (connector_ && drawn_.scale != 1) (void)draw_scaled(*session_->bus, *connector_, 1.0, removal_limit);
        // Stop the session first: the frames' consumer may go once nothing produces.
        session_->stop();
        // GNOME takes the monitor out of its layout a little later. The next
        // monitor may get the same connector: gone means gone from the layout,
        // or a new monitor would look like this one still being there.
        if (!connector_) return;
        const auto end = std::chrono::steady_clock::now() + removal_limit;
        while (std::chrono::steady_clock::now() < end) {
            auto shown = mutter::shown_monitors(*session_->bus);
            if (!shown || std::none_of(shown->begin(), shown->end(),
                                       [&](const auto& m) { return m.connector == *connector_; }))
                return;
            std::this_thread::sleep_for(layout_poll);
        }
    }
    std::uint32_t display_id() const override { return id_; }
    PixelSize size() const override { return size_; }
    // GNOME takes a virtual monitor's input in its layout's unit: points when
    // the layout is logical, else pixels (however large it draws).
    double scale() const override { return drawn_.logical_layout ? drawn_.scale : 1; }
    double drawn_scale() const override { return drawn_.scale; }
    std::unique_ptr<DisplayCapturer> open_capturer() override {
        return std::make_unique<MutterCapturer>(frames_, session_, scale());
    }
    std::shared_ptr<Events> input() override { return input_; }

private:
    // GNOME places the pointer on the stream while any of its image overlaps
    // the monitor. A first motion GNOME applied before the monitor was in its
    // layout leaves the pointer clamped to the edge of the user's own screen,
    // a pixel left of this monitor and still overlapping it: only a pointer
    // inside the picture confirms the motion.
    static bool on_picture(std::optional<Point> at, PixelSize size) {
        return at && at->x >= 0 && at->y >= 0 && at->x < double(size.width) && at->y < double(size.height);
    }

    std::shared_ptr<MutterSession> session_;
    std::shared_ptr<mutter::PipeWireFrames> frames_;
    std::uint32_t id_;
    PixelSize size_;
    mutter::MonitorScale drawn_;
    std::optional<std::string> connector_;  // its place in GNOME's layout, when GNOME says
    std::shared_ptr<MutterInput> input_;
};

}  // namespace vantrel::platform::mutter
